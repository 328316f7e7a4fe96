/*
 * Gives libraries a descriptor-style API over storage handles. Open maps the O_* flags onto an
 * access mode and an open mode, allocates a File and stores it in a map under the lowest free
 * descriptor. Every other call looks the descriptor up under the mutex and forwards to the storage
 * file calls. The map and the mutex live in one file-local PosixState, so storage_posix_api_init
 * must run before any other call. An unknown descriptor makes every call except isatty return -1.
 */
#include "services/storage/storage_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "services/storage/storage.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/sync/mutex.h"

#define TAG_POSIX "StoragePosix"
// Checked when a descriptor is allocated; descriptors take the lowest free number, so the limit is
// passed only once 65,536 descriptors are open at once.
#define STORAGE_POSIX_MAX_FD 65535

namespace {
// State shared by all calls: the service to open through, the mutex that guards `files`, and the
// map from descriptor to handle.
struct PosixState {
    Storage* storage = nullptr;
    ZovaMutex* mutex = nullptr;
    std::map<int, File*> files;
};
PosixState posix;

// Looks a descriptor up under the mutex and returns nullptr for an unknown one, which each caller
// turns into -1.
File* posix_get(int fd) {
    zova_mutex_acquire(posix.mutex, ZovaWaitForever);
    auto it = posix.files.find(fd);
    File* file = it == posix.files.end() ? nullptr : it->second;
    zova_mutex_release(posix.mutex);
    return file;
}
}  // namespace

void storage_posix_api_init(Storage* storage) {
    posix.storage = storage;
    // The mutex is allocated only once, so calling init again just points the layer at the given
    // service.
    if(posix.mutex == nullptr) posix.mutex = zova_mutex_alloc(ZovaMutexTypeNormal);
}

int storage_posix_open(const char* path, int flags) {
    zova_check(posix.storage != nullptr);
    // The access mode comes from the O_ACCMODE bits alone; anything other than write-only or
    // read-write opens for reading.
    FS_AccessMode access = FSAM_READ;
    if((flags & O_ACCMODE) == O_WRONLY) access = FSAM_WRITE;
    else if((flags & O_ACCMODE) == O_RDWR) access = FSAM_READ_WRITE;
    FS_OpenMode mode = FSOM_OPEN_EXISTING;
    // The open mode is chosen in priority order. O_TRUNC or O_APPEND without O_CREAT still opens
    // only an existing file, and the truncation or the move to the end happens after the open
    // below; for example, O_WRONLY|O_APPEND gives FSOM_OPEN_EXISTING followed by a seek to the
    // file size.
    if((flags & O_CREAT) && (flags & O_EXCL)) mode = FSOM_CREATE_NEW;
    else if(flags & O_TRUNC) mode = (flags & O_CREAT) ? FSOM_CREATE_ALWAYS : FSOM_OPEN_EXISTING;
    else if(flags & O_APPEND) mode = (flags & O_CREAT) ? FSOM_OPEN_APPEND : FSOM_OPEN_EXISTING;
    else if(flags & O_CREAT) mode = FSOM_OPEN_ALWAYS;
    File* file = storage_file_alloc(posix.storage);
    bool ok = storage_file_open(file, path, access, mode);
    // Only the cases that were not folded into the open mode need this extra step; with O_CREAT
    // the chosen open mode already covers truncation or appending.
    if(ok && (flags & O_TRUNC) && !(flags & O_CREAT)) ok = storage_file_truncate(file);
    if(ok && (flags & O_APPEND) && !(flags & O_CREAT))
        ok = storage_file_seek(file, static_cast<uint32_t>(storage_file_size(file)), true);
    // The error is read for the log before the handle is closed and freed, so a failed open leaves
    // nothing in the map.
    if(!ok) {
        zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX,
                              "Failed to open file %s, flags in %d, access_mode %d, open_mode %d, error %d",
                              path, flags, access, mode, storage_file_get_error(file));
        storage_file_close(file);
        storage_file_free(file);
        return -1;
    }
    zova_mutex_acquire(posix.mutex, ZovaWaitForever);
    // Takes the lowest free descriptor: with 0 and 2 taken the loop stops at 1, so closed numbers
    // are reused.
    int fd = 0;
    while(posix.files.count(fd)) fd++;
    zova_check(fd <= STORAGE_POSIX_MAX_FD);
    posix.files[fd] = file;
    zova_mutex_release(posix.mutex);
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "Opened file %s, file %p", path,
                          static_cast<void*>(file));
    return fd;
}

int storage_posix_close(int fd) {
    // The entry leaves the map under the lock before the handle is closed, so its number is free
    // for the next open.
    zova_mutex_acquire(posix.mutex, ZovaWaitForever);
    auto it = posix.files.find(fd);
    File* file = nullptr;
    if(it != posix.files.end()) {
        file = it->second;
        posix.files.erase(it);
    }
    zova_mutex_release(posix.mutex);
    if(file == nullptr) return -1;
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "close %p", static_cast<void*>(file));
    storage_file_close(file);
    storage_file_free(file);
    return 0;
}

long storage_posix_read(int fd, void* buffer, size_t size) {
    File* file = posix_get(fd);
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "read %d %zu", fd, size);
    if(file == nullptr) return -1;
    size_t got = storage_file_read(file, buffer, size);
    // A zero-byte read with FSE_OK is end of file and returns 0. Only a zero count with an error
    // becomes -1, and a partial count is returned as it is.
    if(got == 0 && storage_file_get_error(file) != FSE_OK) return -1;
    return static_cast<long>(got);
}

long storage_posix_write(int fd, const void* buffer, size_t size) {
    File* file = posix_get(fd);
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "write %d %zu", fd, size);
    if(file == nullptr) return -1;
    size_t done = storage_file_write(file, buffer, size);
    // A zero-length write returns 0 without looking at the error.
    if(done == 0 && size > 0 && storage_file_get_error(file) != FSE_OK) return -1;
    return static_cast<long>(done);
}

long storage_posix_lseek(int fd, long pos, int whence) {
    File* file = posix_get(fd);
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "lseek %d %ld %d", fd, pos, whence);
    if(file == nullptr) return -1;
    // The target is computed in 64 bits from the tell or the size; for example, a size of 100 with
    // SEEK_END and pos -20 gives 80.
    int64_t target;
    if(whence == SEEK_SET) target = pos;
    else if(whence == SEEK_CUR) target = static_cast<int64_t>(storage_file_tell(file)) + pos;
    else if(whence == SEEK_END) target = static_cast<int64_t>(storage_file_size(file)) + pos;
    else return -1;
    // A position before the start is clamped to 0 instead of failing. A position beyond 32 bits
    // fails because the seek takes a uint32_t.
    if(target < 0) target = 0;
    if(target > UINT32_MAX) return -1;
    if(!storage_file_seek(file, static_cast<uint32_t>(target), true)) return -1;
    // Returns the position the back end reports after the seek, not the computed target.
    return static_cast<long>(storage_file_tell(file));
}

int storage_posix_fstat(int fd, struct stat* st) {
    File* file = posix_get(fd);
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "fstat %d", fd);
    if(file == nullptr || st == nullptr) return -1;
    // Only the type (a regular file) and the size are filled; every other field stays zero.
    memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG;
    st->st_size = static_cast<off_t>(storage_file_size(file));
    return 0;
}

int storage_posix_isatty(int fd) {
    zova_log_print_format(ZovaLogLevelTrace, TAG_POSIX, "isatty %d", fd);
    // Descriptors here only ever name storage files, so none of them is a terminal.
    return 0;
}
