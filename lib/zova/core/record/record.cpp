/*
 * Process-wide registry mapping names to data pointers, built by zova_record_init and guarded by
 * one mutex. Open may come before create: it counts itself as a holder, then waits outside the
 * lock on the entry's event flag until create stores the data and sets bit 0, which stays set.
 * Close lowers the holder count, and destroy removes an entry only when that count is zero,
 * returning false otherwise. Unknown names in close and destroy, and a second create of the same
 * name, fail checks.
 */
#include "zova/core/record/record.h"

#include <map>
#include <string>
#include <string_view>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/mutex.h"

#define ZOVA_RECORD_FLAG_READY 0x01u

namespace {

struct ZovaRecordData {
    ZovaEventFlag* flags;  // bit 0 once created
    void* data;
    // Opens not yet closed; destroy refuses while this is non-zero.
    size_t holders_count;
};

struct ZovaRecord {
    ZovaMutex* mutex;
    // Keyed by a copy of the name, compared by content.
    std::map<std::string, ZovaRecordData, std::less<>> records;
};

ZovaRecord* zova_record = nullptr;

// Holds the registry lock for its scope.
class RecordLock {
public:
    RecordLock() { zova_check(zova_mutex_acquire(zova_record->mutex, ZovaWaitForever) == ZovaStatusOk); }
    ~RecordLock() { zova_check(zova_mutex_release(zova_record->mutex) == ZovaStatusOk); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
};

void record_check(const char* name) {
    zova_check(zova_record);
    zova_check(name);
}

ZovaRecordData& record_get_or_make(const char* name) {
    // std::less<> lets a string_view be looked up without building a std::string.
    auto found = zova_record->records.find(std::string_view(name));
    if(found != zova_record->records.end()) return found->second;
    ZovaRecordData entry = {zova_event_flag_alloc(), nullptr, 0};
    // An unknown name gets a new flag, no data and no holders; emplace copies the name into the
    // key.
    return zova_record->records.emplace(name, entry).first->second;
}

// The entry of `name`, which must exist.
std::map<std::string, ZovaRecordData, std::less<>>::iterator record_find(const char* name) {
    auto found = zova_record->records.find(std::string_view(name));
    zova_check(found != zova_record->records.end());
    return found;
}

}  // namespace

void zova_record_init(void) {
    // A fresh kernel abandons every object of the previous one, the old registry included.
    delete zova_record;
    zova_record = new ZovaRecord{zova_mutex_alloc(ZovaMutexTypeNormal), {}};
}

void zova_record_create(const char* name, void* data) {
    record_check(name);
    RecordLock lock;
    ZovaRecordData& entry = record_get_or_make(name);
    // A second create of the same name fails here.
    zova_check((zova_event_flag_get(entry.flags) & ZOVA_RECORD_FLAG_READY) == 0);
    entry.data = data;
    zova_event_flag_set(entry.flags, ZOVA_RECORD_FLAG_READY);
}

void* zova_record_open(const char* name) {
    record_check(name);
    zova_check(!kernel_in_isr());
    ZovaEventFlag* flags;
    {
        RecordLock lock;
        ZovaRecordData& entry = record_get_or_make(name);
        // Counted before waiting, so destroy cannot remove the entry or its flag while this thread
        // waits.
        entry.holders_count++;
        flags = entry.flags;
    }
    // The entry stays while it has holders; the bit is never cleared.
    const uint32_t word =
        zova_event_flag_wait(flags, ZOVA_RECORD_FLAG_READY, ZovaFlagWaitAny | ZovaFlagNoClear, ZovaWaitForever);
    zova_check((word & ZovaFlagError) == 0);
    // Looked up again under the lock; the holder count keeps the entry present, and create stored
    // the data before setting the bit.
    RecordLock lock;
    return record_find(name)->second.data;
}

void zova_record_close(const char* name) {
    record_check(name);
    RecordLock lock;
    ZovaRecordData& entry = record_find(name)->second;
    zova_check(entry.holders_count > 0);
    entry.holders_count--;
}

bool zova_record_destroy(const char* name) {
    record_check(name);
    RecordLock lock;
    auto entry = record_find(name);
    if(entry->second.holders_count != 0) return false;
    zova_event_flag_free(entry->second.flags);
    zova_record->records.erase(entry);
    return true;
}

bool zova_record_exists(const char* name) {
    record_check(name);
    RecordLock lock;
    // Also true for a name that was only opened, not yet created, since open makes its entry.
    return zova_record->records.find(std::string_view(name)) != zova_record->records.end();
}
