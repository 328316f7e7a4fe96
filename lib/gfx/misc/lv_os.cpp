/*
 * Backs the renderer's global lock with one kernel mutex that is created on first use. Every lock
 * call goes through lock_mutex, and a failed blocking acquire or release stops the program through
 * zova_check.
 */
#include "gfx/misc/lv_os.h"

#include <atomic>

#include "zova/core/check.h"
#include "zova/core/sync/mutex.h"

namespace {

std::atomic<ZovaMutex*> g_lock{nullptr};

ZovaMutex* lock_mutex() {
    ZovaMutex* m = g_lock.load();
    if(m != nullptr) return m;
    ZovaMutex* fresh = zova_mutex_alloc(ZovaMutexTypeNormal);
    // If another thread stored its mutex first, the exchange fails and loads that mutex into m,
    // and this thread's spare mutex is freed.
    if(g_lock.compare_exchange_strong(m, fresh)) return fresh;
    zova_mutex_free(fresh);
    return m;
}

}  // namespace

void lv_lock(void) { zova_check(zova_mutex_acquire(lock_mutex(), ZovaWaitForever) == ZovaStatusOk); }

bool lv_lock_timeout(uint32_t timeout_ms) { return zova_mutex_acquire(lock_mutex(), timeout_ms) == ZovaStatusOk; }

void lv_unlock(void) { zova_check(zova_mutex_release(lock_mutex()) == ZovaStatusOk); }
