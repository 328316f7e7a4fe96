/*
 * Adapts the network library's file-system interface to the storage service; the static directory
 * row serves its files through it. Each open file is a storage File handle, passed to the library
 * as an opaque pointer and released by fs_close. One storage record is opened on first use and
 * kept for the rest of the process.
 */
#include "services/web_server/mg_fs_vantor.h"

#include "services/storage/storage.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"

#define TAG "MongooseGlue"

namespace {

Storage* storage() {
    // A function-local static: the record is opened once on the first call, with initialisation
    // made thread-safe by C++ rules, and never closed.
    static Storage* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
    return storage;
}

// Returns 0 when stat fails. Otherwise every entry is reported readable and writable, plus
// MG_FS_DIR for folders. mtime is set only when the timestamp can be read.
int fs_stat(const char* path, size_t* size, uint32_t* mtime) {
    FileInfo info = {};
    if(storage_common_stat(storage(), path, &info) != FSE_OK) return 0;
    if(size) *size = static_cast<size_t>(info.size);
    uint32_t stamp = 0;
    if(mtime && storage_common_timestamp(storage(), path, &stamp) == FSE_OK) *mtime = stamp;
    return MG_FS_READ | MG_FS_WRITE | ((info.flags & FSF_DIRECTORY) ? MG_FS_DIR : 0);
}

void fs_list(const char* path, void (*fn)(const char* name, void* arg), void* arg) {
    File* dir = storage_file_alloc(storage());
    // The handle is closed and freed whether or not opening succeeded.
    if(storage_dir_open(dir, path)) {
        char name[255];
        FileInfo info;
        while(storage_dir_read(dir, &info, name, sizeof(name))) fn(name, arg);
    }
    storage_dir_close(dir);
    storage_file_free(dir);
}

void* fs_open(const char* path, int flags) {
    if(flags & MG_FS_DIR) {
        ZOVA_LOG_W(TAG, "TODO: %s MG_FS_DIR", __func__);
        return nullptr;
    }
    File* file = storage_file_alloc(storage());
    // Write access opens in append mode; read access only opens files that already exist.
    bool ok = (flags & MG_FS_WRITE) ? storage_file_open(file, path, FSAM_READ_WRITE, FSOM_OPEN_APPEND)
                                    : storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if(!ok) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

void fs_close(void* fd) {
    auto* file = static_cast<File*>(fd);
    storage_file_close(file);
    storage_file_free(file);
}

size_t fs_read(void* fd, void* buf, size_t len) {
    return storage_file_read(static_cast<File*>(fd), buf, len);
}

size_t fs_write(void* fd, const void* buf, size_t len) {
    return storage_file_write(static_cast<File*>(fd), buf, len);
}

size_t fs_seek(void* fd, size_t offset) {
    storage_file_seek(static_cast<File*>(fd), static_cast<uint32_t>(offset), true);
    // The requested offset is returned whatever the seek did.
    return offset;
}

bool fs_rename(const char* from, const char* to) {
    (void)from;
    (void)to;
    ZOVA_LOG_W(TAG, "TODO: %s", __func__);
    return false;
}

bool fs_remove(const char* path) {
    return storage_simply_remove(storage(), path);
}

bool fs_mkdir(const char* path) {
    return storage_simply_mkdir(storage(), path);
}

}  // namespace

struct mg_fs mg_fs_vantor = {fs_stat, fs_list, fs_open, fs_close, fs_read, fs_write,
                             fs_seek, fs_rename, fs_remove, fs_mkdir};
