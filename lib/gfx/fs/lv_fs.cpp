/*
 * Routes file and directory calls from drive-letter paths to registered drivers. A table of 26
 * atomic driver pointers, one per letter from 'A' to 'Z', is filled by register and emptied by
 * unregister. Open and dir_open split the path with lv_fs_get_letter, look up the driver, check
 * that it is ready and has the needed callbacks, and then store the driver's handle and the driver
 * in the caller's record. Each later call on that record requires both fields to be set and
 * forwards to the matching callback, answering LV_FS_RES_NOT_IMP when that callback is unset.
 * Close clears the record.
 */
#include "gfx/fs/lv_fs.h"

#include <array>
#include <atomic>
#include <cstring>

#include "zova/core/check.h"

namespace {

// One slot per letter; drivers are registered at start-up and read from the GUI threads.
std::array<std::atomic<lv_fs_drv_t*>, 26> drivers{};

// Only capitals count. A lower-case prefix such as "c:" is treated as part of a path on the
// default drive.
bool letter_valid(char letter) { return letter >= 'A' && letter <= 'Z'; }

}  // namespace

// Value-initialisation leaves the letter at 0 and every callback null, so each unset operation
// answers not implemented.
void lv_fs_drv_init(lv_fs_drv_t* drv) {
    zova_check(drv);
    *drv = lv_fs_drv_t{};
}

void lv_fs_drv_register(lv_fs_drv_t* drv) {
    // Registration is fatal for a null driver or a letter that is not a capital. Storing silently
    // replaces any driver already under that letter.
    zova_check(drv && letter_valid(drv->letter));
    drivers[drv->letter - 'A'].store(drv);
}

void lv_fs_drv_unregister(char letter) {
    // A letter outside 'A'..'Z' is ignored.
    if(letter_valid(letter)) drivers[letter - 'A'].store(nullptr);
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    return letter_valid(letter) ? drivers[letter - 'A'].load() : nullptr;
}

// "D:/ext/a.bin" gives 'D' with rest "/ext/a.bin". "/ext/a.bin" and "d:/x" both give 'C' with rest
// unchanged. path[1] is read only when path[0] is a capital, so an empty path stops at its
// terminator.
char lv_fs_get_letter(const char* path, const char** rest) {
    zova_check(path);
    if(letter_valid(path[0]) && path[1] == ':') {
        if(rest) *rest = path + 2;
        return path[0];
    }
    if(rest) *rest = path;
    return LV_FS_DEFAULT_DRIVE_LETTER;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    // A driver without ready_cb counts as ready.
    return drv && (!drv->ready_cb || drv->ready_cb(drv));
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    zova_check(file_p);
    *file_p = lv_fs_file_t{};
    if(!path) return LV_FS_RES_INV_PARAM;
    const char* rest = nullptr;
    lv_fs_drv_t* drv = lv_fs_get_drv(lv_fs_get_letter(path, &rest));
    if(!drv) return LV_FS_RES_NOT_EX;
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(!drv->open_cb) return LV_FS_RES_NOT_IMP;
    // The mode is a bit mask, so asking for both read and write needs both callbacks.
    if((mode & LV_FS_MODE_WR) && !drv->write_cb) return LV_FS_RES_NOT_IMP;
    if((mode & LV_FS_MODE_RD) && !drv->read_cb) return LV_FS_RES_NOT_IMP;
    void* file_d = drv->open_cb(drv, rest, mode);
    // open_cb gives no reason for failing, so a null handle maps to LV_FS_RES_UNKNOWN.
    if(!file_d) return LV_FS_RES_UNKNOWN;
    file_p->file_d = file_d;
    file_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    zova_check(file_p);
    if(!file_p->drv || !file_p->file_d) return LV_FS_RES_INV_PARAM;
    // The record is cleared even when close_cb fails or is missing, so a second close answers
    // LV_FS_RES_INV_PARAM.
    lv_fs_res_t res = file_p->drv->close_cb ? file_p->drv->close_cb(file_p->drv, file_p->file_d)
                                            : LV_FS_RES_NOT_IMP;
    *file_p = lv_fs_file_t{};
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    zova_check(file_p);
    // *br is zeroed before any check, so every early return reports 0 bytes read.
    if(br) *br = 0;
    // A null buffer is accepted only with a zero length.
    if(!file_p->drv || !file_p->file_d || (!buf && btr)) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->read_cb) return LV_FS_RES_NOT_IMP;
    uint32_t done = 0;
    lv_fs_res_t res = file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &done);
    if(br) *br = done;
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    zova_check(file_p);
    if(bw) *bw = 0;
    if(!file_p->drv || !file_p->file_d || (!buf && btw)) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->write_cb) return LV_FS_RES_NOT_IMP;
    uint32_t done = 0;
    lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, &done);
    if(bw) *bw = done;
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    zova_check(file_p);
    // A whence above LV_FS_SEEK_END is rejected before the driver sees it.
    if(!file_p->drv || !file_p->file_d || whence > LV_FS_SEEK_END) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->seek_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, whence);
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    zova_check(file_p && pos);
    *pos = 0;
    if(!file_p->drv || !file_p->file_d) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->tell_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

// Example: at position 3 of a 10-byte file, tell gives 3, the seek to the end succeeds, tell gives
// 10, and the seek back to 3 follows. The first failure in measuring wins over the restore's
// result. The restore still runs whenever the initial tell succeeded.
lv_fs_res_t lv_fs_get_size(lv_fs_file_t* file_p, uint32_t* size) {
    zova_check(size);
    *size = 0;
    uint32_t here = 0;
    lv_fs_res_t res = lv_fs_tell(file_p, &here);
    if(res != LV_FS_RES_OK) return res;
    res = lv_fs_seek(file_p, 0, LV_FS_SEEK_END);
    if(res == LV_FS_RES_OK) res = lv_fs_tell(file_p, size);
    lv_fs_res_t back = lv_fs_seek(file_p, here, LV_FS_SEEK_SET);
    return res != LV_FS_RES_OK ? res : back;
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    zova_check(rddir_p);
    *rddir_p = lv_fs_dir_t{};
    if(!path) return LV_FS_RES_INV_PARAM;
    const char* rest = nullptr;
    lv_fs_drv_t* drv = lv_fs_get_drv(lv_fs_get_letter(path, &rest));
    if(!drv) return LV_FS_RES_NOT_EX;
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(!drv->dir_open_cb) return LV_FS_RES_NOT_IMP;
    void* dir_d = drv->dir_open_cb(drv, rest);
    if(!dir_d) return LV_FS_RES_UNKNOWN;
    rddir_p->dir_d = dir_d;
    rddir_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    zova_check(rddir_p);
    // fn is checked before fn[0] is written. A failing call then leaves "", the same value that
    // marks the end of the directory.
    if(!fn || fn_len == 0) return LV_FS_RES_INV_PARAM;
    fn[0] = '\0';
    if(!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    if(!rddir_p->drv->dir_read_cb) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
    // The last byte is forced to NUL whatever the driver wrote, so fn is always terminated within
    // fn_len.
    fn[fn_len - 1] = '\0';
    return res;
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    zova_check(rddir_p);
    if(!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    lv_fs_res_t res = rddir_p->drv->dir_close_cb
                          ? rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d)
                          : LV_FS_RES_NOT_IMP;
    *rddir_p = lv_fs_dir_t{};
    return res;
}

// Each '/' or '\\' resets the last dot, so a dot in a directory name is ignored. "/a." yields the
// terminator, that is "". The result points into `path` or at a static literal.
const char* lv_fs_get_ext(const char* path) {
    zova_check(path);
    const char* dot = nullptr;
    for(const char* p = path; *p; p++) {
        if(*p == '.') dot = p;
        if(*p == '/' || *p == '\\') dot = nullptr;
    }
    return dot ? dot + 1 : "";
}
