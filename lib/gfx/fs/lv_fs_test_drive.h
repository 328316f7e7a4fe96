// A drive in memory for tests and fuzzing: files are byte strings by path, with the storage
// driver's seek rules (from the end: size minus offset, or 0 when the offset is larger).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "gfx/fs/lv_fs.h"

// Registers itself as a storage driver under one drive letter for its whole lifetime and
// unregisters in the destructor; copying is deleted because the callbacks find the object through
// user_data.
class LvFsTestDrive {
public:
    explicit LvFsTestDrive(char letter) {
        lv_fs_drv_init(&drv_);
        drv_.letter = letter;
        drv_.user_data = this;
        // A missing path fails when the mode has no write bit and is created empty when it has
        // one. An existing file is never truncated, and each handle starts at 0 and points at the
        // map's string, which std::map keeps in place across later inserts.
        drv_.open_cb = [](lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) -> void* {
            auto* self = static_cast<LvFsTestDrive*>(drv->user_data);
            auto it = self->files.find(path);
            if(it == self->files.end()) {
                if(!(mode & LV_FS_MODE_WR)) return nullptr;
                it = self->files.emplace(path, std::string()).first;
            }
            // Counts live handles so a test can check that every open was closed.
            self->open_count++;
            return new Handle{&it->second, 0};
        };
        drv_.close_cb = [](lv_fs_drv_t* drv, void* file_p) {
            static_cast<LvFsTestDrive*>(drv->user_data)->open_count--;
            delete static_cast<Handle*>(file_p);
            return LV_FS_RES_OK;
        };
        drv_.read_cb = [](lv_fs_drv_t*, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
            auto* h = static_cast<Handle*>(file_p);
            // Reading at or past the end gives 0 bytes and still OK; with size 10, pos 8 and btr
            // 5, n is 2.
            size_t n = h->pos < h->data->size() ? std::min<size_t>(btr, h->data->size() - h->pos) : 0;
            if(n) std::memcpy(buf, h->data->data() + h->pos, n);
            h->pos += n;
            *br = static_cast<uint32_t>(n);
            return LV_FS_RES_OK;
        };
        drv_.write_cb = [](lv_fs_drv_t*, void* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
            auto* h = static_cast<Handle*>(file_p);
            // Writing past the end grows the string and zero-fills any gap: size 4, pos 6, btw 2
            // gives size 8 with bytes 4 and 5 zero.
            if(h->data->size() < h->pos + btw) h->data->resize(h->pos + btw);
            std::memcpy(h->data->data() + h->pos, buf, btw);
            h->pos += btw;
            *bw = btw;
            return LV_FS_RES_OK;
        };
        drv_.seek_cb = [](lv_fs_drv_t*, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
            auto* h = static_cast<Handle*>(file_p);
            size_t size = h->data->size();
            if(whence == LV_FS_SEEK_SET) h->pos = pos;
            if(whence == LV_FS_SEEK_CUR) h->pos += pos;
            // From the end, the offset counts backwards: size 12 and pos 5 give 7, while pos 20
            // clamps to 0.
            if(whence == LV_FS_SEEK_END) h->pos = pos <= size ? size - pos : 0;
            return LV_FS_RES_OK;
        };
        drv_.tell_cb = [](lv_fs_drv_t*, void* file_p, uint32_t* pos) {
            *pos = static_cast<uint32_t>(static_cast<Handle*>(file_p)->pos);
            return LV_FS_RES_OK;
        };
        lv_fs_drv_register(&drv_);
    }
    // Unregistering by letter stops the driver table from keeping a pointer to drv_ after the
    // object is gone.
    ~LvFsTestDrive() { lv_fs_drv_unregister(drv_.letter); }
    LvFsTestDrive(const LvFsTestDrive&) = delete;
    LvFsTestDrive& operator=(const LvFsTestDrive&) = delete;

    std::map<std::string, std::string> files;  // path after "X:" -> bytes
    int open_count = 0;

private:
    struct Handle {
        std::string* data;
        size_t pos;
    };
    lv_fs_drv_t drv_{};
};
