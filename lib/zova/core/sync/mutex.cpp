/*
 * Wraps a kernel mutex, normal or recursive, in a record that also carries an event-loop link.
 * Acquire and release refuse interrupt context with ZovaStatusErrorISR, turn kernel failures into
 * statuses, and notify the link only on success: Out after acquire, In after release. Free crashes
 * while either link direction is watched.
 */
#include "zova/core/sync/mutex.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_link.h"
#include "zova/core/sync/sync_object.h"

struct ZovaMutex {
    KernelMutexStorage storage;
    KernelMutex* handle;
    ZovaEventLoopLink link;
};

ZovaMutex* zova_mutex_alloc(ZovaMutexType type) {
    zova_check(!kernel_in_isr());
    // Only the two listed types are accepted; the choice reaches the kernel as a recursive flag.
    zova_check(type == ZovaMutexTypeNormal || type == ZovaMutexTypeRecursive);
    ZovaMutex* mutex = zova_sync::object_alloc<ZovaMutex>();
    mutex->handle = kernel_mutex_create(&mutex->storage, type == ZovaMutexTypeRecursive);
    return mutex;
}

void zova_mutex_free(ZovaMutex* mutex) {
    zova_check(!kernel_in_isr());
    zova_check(mutex);
    zova_check(mutex->link.item_in == nullptr);
    zova_check(mutex->link.item_out == nullptr);
    kernel_mutex_delete(mutex->handle);
    zova_sync::object_free(mutex);
}

ZovaStatus zova_mutex_acquire(ZovaMutex* mutex, uint32_t timeout) {
    zova_check(mutex);
    if(kernel_in_isr()) return ZovaStatusErrorISR;
    if(!kernel_mutex_take(mutex->handle, timeout)) {
        // Timeout 0 failing means it was held at the moment of the try; otherwise the wait ran
        // out.
        return timeout != 0 ? ZovaStatusErrorTimeout : ZovaStatusErrorResource;
    }
    zova_event_loop_link_notify(&mutex->link, ZovaEventLoopEventOut);
    return ZovaStatusOk;
}

ZovaStatus zova_mutex_release(ZovaMutex* mutex) {
    zova_check(mutex);
    if(kernel_in_isr()) return ZovaStatusErrorISR;
    // A failed give raises no notification.
    if(!kernel_mutex_give(mutex->handle)) return ZovaStatusErrorResource;
    zova_event_loop_link_notify(&mutex->link, ZovaEventLoopEventIn);
    return ZovaStatusOk;
}

ZovaThreadId zova_mutex_get_owner(ZovaMutex* mutex) {
    zova_check(mutex);
    return kernel_mutex_get_holder(mutex->handle);
}
