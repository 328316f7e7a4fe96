/*
 * Connects the renderer's file layer to the storage service by giving it a driver whose callbacks
 * forward to storage_file_* and storage_dir_* calls. The Storage pointer kept in the driver's
 * user_data is where every file or directory handle is allocated from. Each open callback
 * allocates a File and frees it again if the open fails, and the matching close callback closes
 * and frees it. lv_fs_storage_register must run before any lv_fs call that goes through drive C.
 */
#include "gfx_addons/fs/lv_fs_storage.h"

#include <cstring>

#include "gfx/fs/lv_fs.h"
#include "zova/core/check.h"

namespace {

// File-scope so that the registered driver outlives the registering call.
lv_fs_drv_t storage_drv;

Storage* drv_storage(lv_fs_drv_t* drv) { return static_cast<Storage*>(drv->user_data); }

lv_fs_res_t to_res(bool ok) { return ok ? LV_FS_RES_OK : LV_FS_RES_UNKNOWN; }

void* fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc(drv_storage(drv));
    // Any mode other than read-only opens read-write. FSOM_OPEN_EXISTING means that a write never
    // creates a file.
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    if(!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t fs_close(lv_fs_drv_t*, void* file_p) {
    File* file = static_cast<File*>(file_p);
    bool ok = storage_file_close(file);
    storage_file_free(file);
    return to_res(ok);
}

lv_fs_res_t fs_read(lv_fs_drv_t*, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    *br = static_cast<uint32_t>(storage_file_read(static_cast<File*>(file_p), buf, btr));
    return LV_FS_RES_OK;
}

lv_fs_res_t fs_write(lv_fs_drv_t*, void* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    *bw = static_cast<uint32_t>(storage_file_write(static_cast<File*>(file_p), buf, btw));
    return LV_FS_RES_OK;
}

lv_fs_res_t fs_seek(lv_fs_drv_t*, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    File* file = static_cast<File*>(file_p);
    // pos is unsigned, so SEEK_CUR only moves forward. SEEK_END treats pos as a distance back from
    // the end and clamps at 0: for a 4-byte file, pos 1 gives 3 and pos 10 gives 0.
    uint64_t target = pos;
    if(whence == LV_FS_SEEK_CUR) {
        target = storage_file_tell(file) + pos;
    } else if(whence == LV_FS_SEEK_END) {
        uint64_t size = storage_file_size(file);
        target = pos <= size ? size - pos : 0;
    }
    // Targets past 32 bits are rejected because positions in this interface are uint32_t.
    if(target > UINT32_MAX) return LV_FS_RES_INV_PARAM;
    return to_res(storage_file_seek(file, static_cast<uint32_t>(target), true));
}

lv_fs_res_t fs_tell(lv_fs_drv_t*, void* file_p, uint32_t* pos) {
    *pos = static_cast<uint32_t>(storage_file_tell(static_cast<File*>(file_p)));
    return LV_FS_RES_OK;
}

void* fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc(drv_storage(drv));
    if(!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

lv_fs_res_t fs_dir_read(lv_fs_drv_t*, void* rddir_p, char* fn, uint32_t fn_len) {
    File* dir = static_cast<File*>(rddir_p);
    // Clamps the caller's buffer length to the uint16_t that storage_dir_read takes.
    uint16_t len = static_cast<uint16_t>(fn_len > UINT16_MAX ? UINT16_MAX : fn_len);
    if(storage_dir_read(dir, nullptr, fn, len)) return LV_FS_RES_OK;
    // A listing that has run out (FSE_NOT_EXIST) returns success with an empty name, and callers
    // stop on that empty name. Any other failure is reported as an error.
    fn[0] = '\0';
    return storage_file_get_error(dir) == FSE_NOT_EXIST ? LV_FS_RES_OK : LV_FS_RES_UNKNOWN;
}

lv_fs_res_t fs_dir_close(lv_fs_drv_t*, void* rddir_p) {
    File* dir = static_cast<File*>(rddir_p);
    bool ok = storage_dir_close(dir);
    storage_file_free(dir);
    return to_res(ok);
}

}  // namespace

void lv_fs_storage_register(Storage* storage) {
    zova_check(storage);
    lv_fs_drv_init(&storage_drv);
    storage_drv.letter = 'C';
    storage_drv.cache_size = 0;
    storage_drv.open_cb = fs_open;
    storage_drv.close_cb = fs_close;
    storage_drv.read_cb = fs_read;
    storage_drv.write_cb = fs_write;
    storage_drv.seek_cb = fs_seek;
    storage_drv.tell_cb = fs_tell;
    storage_drv.dir_open_cb = fs_dir_open;
    storage_drv.dir_read_cb = fs_dir_read;
    storage_drv.dir_close_cb = fs_dir_close;
    storage_drv.user_data = storage;
    lv_fs_drv_register(&storage_drv);
}
