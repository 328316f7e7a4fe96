// File access for the renderer: drivers registered under a capital drive letter ("C"), and
// files and directories opened by paths such as "C:/ext/x.bin". A path without a drive letter
// and colon goes to the default drive C.
#pragma once

#include <cstdint>

enum lv_fs_res_t : uint8_t {
    LV_FS_RES_OK = 0,
    LV_FS_RES_HW_ERR,      // low-level hardware error
    LV_FS_RES_FS_ERR,      // error in the file system structure
    LV_FS_RES_NOT_EX,      // driver, file or directory does not exist
    LV_FS_RES_FULL,        // disk full
    LV_FS_RES_LOCKED,      // already opened
    LV_FS_RES_DENIED,      // access denied
    LV_FS_RES_BUSY,        // the file system cannot handle it now
    LV_FS_RES_TOUT,        // timeout
    LV_FS_RES_NOT_IMP,     // the driver does not implement it
    LV_FS_RES_OUT_OF_MEM,  // not enough memory
    LV_FS_RES_INV_PARAM,   // invalid parameter
    LV_FS_RES_UNKNOWN,     // other error
};

enum lv_fs_mode_t : uint8_t {
    LV_FS_MODE_WR = 0x01,
    LV_FS_MODE_RD = 0x02,
};

enum lv_fs_whence_t : uint8_t {
    LV_FS_SEEK_SET = 0,  // from the start
    LV_FS_SEEK_CUR = 1,  // from the current position
    LV_FS_SEEK_END = 2,  // from the end
};

// The default drive for paths without a letter.
inline constexpr char LV_FS_DEFAULT_DRIVE_LETTER = 'C';

// A driver. Unset callbacks make the matching operation answer LV_FS_RES_NOT_IMP (open:
// LV_FS_RES_NOT_IMP as well). `path` given to open_cb and dir_open_cb is the part after "X:".
struct lv_fs_drv_t {
    char letter;
    uint32_t cache_size;  // kept for the interface; no read cache is implemented
    bool (*ready_cb)(lv_fs_drv_t* drv);
    void* (*open_cb)(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode);  // null: failure
    lv_fs_res_t (*close_cb)(lv_fs_drv_t* drv, void* file_p);
    lv_fs_res_t (*read_cb)(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br);
    lv_fs_res_t (*write_cb)(lv_fs_drv_t* drv, void* file_p, const void* buf, uint32_t btw,
                            uint32_t* bw);
    lv_fs_res_t (*seek_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence);
    lv_fs_res_t (*tell_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t* pos);
    void* (*dir_open_cb)(lv_fs_drv_t* drv, const char* path);  // null: failure
    // Next entry name into fn (fn_len bytes, NUL-terminated); "" after the last entry.
    lv_fs_res_t (*dir_read_cb)(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len);
    lv_fs_res_t (*dir_close_cb)(lv_fs_drv_t* drv, void* rddir_p);
    void* user_data;
};

struct lv_fs_file_t {
    void* file_d;
    lv_fs_drv_t* drv;
};

struct lv_fs_dir_t {
    void* dir_d;
    lv_fs_drv_t* drv;
};

// Clears a driver record before its fields are set.
void lv_fs_drv_init(lv_fs_drv_t* drv);

// Registers `drv` (kept by pointer, must outlive its use) under drv->letter, which must be 'A'
// to 'Z' (fatal otherwise). A later registration of the same letter replaces the earlier one.
void lv_fs_drv_register(lv_fs_drv_t* drv);

// Removes the driver of `letter`, if any (files it opened must be closed first).
void lv_fs_drv_unregister(char letter);

// The driver of `letter`, or null.
lv_fs_drv_t* lv_fs_get_drv(char letter);

// The drive letter that `path` names: its first character when followed by ':' and in 'A'..'Z',
// else the default drive. *rest (may be null) receives the path without the "X:" prefix.
char lv_fs_get_letter(const char* path, const char** rest);

// True when the path's driver is registered and (if it says) ready.
bool lv_fs_is_ready(char letter);

// Opens `path` with `mode`. On failure the record is cleared and the result says why.
lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode);
// Closes an open file; the record is cleared. A closed record answers LV_FS_RES_INV_PARAM.
lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p);
// Reads up to btr bytes; *br (may be null) receives the count read.
lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br);
// Writes up to btw bytes; *bw (may be null) receives the count written.
lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw);
// Moves the position; the driver interprets `pos` relative to `whence`.
lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos);
// The file's size (seek to the end, tell, seek back to where it was).
lv_fs_res_t lv_fs_get_size(lv_fs_file_t* file_p, uint32_t* size);

// Directories: open, read the next name ("" after the last), close.
lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path);
lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len);
lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p);

// The extension of `path` after its last '.' in the last path segment ("" when none).
const char* lv_fs_get_ext(const char* path);
