// The storage service's client API. Every call packs its arguments into a message, posts it to
// the service thread ("StorageSrv") and waits for the answer. Paths start with "/ext" or
// "/bkp"; "/data" and "/assets" resolve to the calling thread's application folders
// ("/ext/apps_data/<appid>", "/ext/apps_assets/<appid>").
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/storage/filesystem_api_defines.h"
#include "services/storage/storage_fs_api.h"
#include "zova/core/record/pubsub.h"

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"
#define EXT_PATH(path) STORAGE_EXT_PATH_PREFIX "/" path
#define BKP_PATH(path) STORAGE_BKP_PATH_PREFIX "/" path
#define APP_DATA_PATH(path) STORAGE_APP_DATA_PATH_PREFIX "/" path
#define APP_ASSETS_PATH(path) STORAGE_APP_ASSETS_PATH_PREFIX "/" path

// Paths longer than this are refused with FSE_INVALID_NAME.
#define STORAGE_PATH_MAX_LEN 1024

typedef enum {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

typedef struct {
    uint8_t type;  // StorageEventType
} StorageEvent;

// The service body (thread "StorageSrv"); never returns.
int32_t storage_srv(void* p);

// ---- handles ----
// A closed handle.
File* storage_file_alloc(Storage* storage);
// Closes the handle if open, then frees it.
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_file_get_error_desc(File* file);

// ---- files ----
// Opens a file. Waits while another thread holds the same path; fails at once with
// FSE_ALREADY_OPEN when the calling thread holds it itself.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode);
bool storage_file_close(File* file);
// Reads / writes any size (sent in pieces of up to 65535 bytes); returns the bytes done.
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// Moves the position (relative to the current one when from_start is false).
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
bool storage_file_eof(File* file);
// True when path exists and is not a directory.
bool storage_file_exists(Storage* storage, const char* path);

// ---- directories ----
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
// Next entry; false at the end (FSE_NOT_EXIST) or on error. fileinfo may be null.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);
bool storage_dir_exists(Storage* storage, const char* path);

// ---- common ----
// The volume's last-change time (RTC seconds).
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp);
// fileinfo may be null.
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
FS_Error storage_common_remove(Storage* storage, const char* path);
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// Any out pointer may be null.
FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space,
                                uint64_t* free_space, bool* is_read_only);
bool storage_common_exists(Storage* storage, const char* path);
// Rewrites an alias ("/data", "/assets") of `path` in place to the real path (creating the
// application's data folder); `path` must hold STORAGE_PATH_MAX_LEN + 1 bytes.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, char* path,
                                                          size_t path_size);
// True when both paths name the same object (letter case and doubled separators ignored).
bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2);
// Copies a file or a whole directory; an existing destination file gives FSE_EXIST.
FS_Error storage_common_copy(Storage* storage, const char* old_path, const char* new_path);
FS_Error storage_copy_recursive(Storage* storage, const char* old_path, const char* new_path);
// Moves old_path to new_path (copy, then delete). The destination is replaced only once the
// copy is complete; a move into the source's own subtree gives FSE_INVALID_NAME.
FS_Error storage_common_rename(Storage* storage, const char* old_path, const char* new_path);

// ---- simple utilities ----
// True when removed or absent.
bool storage_simply_remove(Storage* storage, const char* path);
// Removes a file or a tree; false (leaving what remains) when something cannot be removed.
bool storage_simply_remove_recursive(Storage* storage, const char* path);
// True when created or already there.
bool storage_simply_mkdir(Storage* storage, const char* path);
// First free "<filename>[N]<ext>" in dirname; writes filename+N (or filename) into nextfilename.
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, char* nextfilename, uint8_t max_len);

// ---- card ----
FS_Error storage_sd_format(Storage* storage, const char* path);
// Rebuilds the card's partitions; path must be "/".
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path);
FS_Error storage_sd_mount(Storage* storage, const char* path);
FS_Error storage_sd_unmount(Storage* storage, const char* path);
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
// FSE_OK when the volume is mounted, else FSE_NOT_READY.
FS_Error storage_sd_status(Storage* storage, const char* path);
void storage_backup_set_readonly(Storage* storage, bool readonly);

// Channel of StorageEvent (FileClose / DirClose after every close).
ZovaPubSub* storage_get_pubsub(Storage* storage);

const char* storage_error_get_desc(FS_Error error_id);
