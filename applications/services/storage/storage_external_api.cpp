/*
 * Client side of the storage service. Each public call fills a StorageArgs, posts it through
 * storage_call, and blocks until the service thread has answered in a StorageReturn. Reads and
 * writes are split into messages of at most 65535 bytes. Opens that meet FSE_ALREADY_OPEN are
 * retried after close events from the service's pubsub. Copy, recursive copy, rename and recursive
 * removal are built only from these calls on the calling thread: rename copies to a temporary
 * sibling, replaces a file destination, copies the temporary into place and then deletes the
 * source. A File handle is allocated closed, and this file only reads its error_id, never writes
 * it.
 */
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "services/storage/storage_i.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"

#define TAG_API "StorageApi"
// The largest value the uint16_t bytes field and u16_value can carry, which is why larger
// transfers are split.
#define STORAGE_CHUNK 65535u
// Each copy round reads and writes 4096 bytes, so one round is one read message and one write
// message.
#define STORAGE_COPY_CHUNK 4096u

// Posts one message and waits for the service's answer.
static void storage_call(Storage* storage, StorageCommand command, StorageArgs* args,
                         StorageReturn* ret) {
    zova_check(storage != nullptr);
    // Each call gets its own flag, so concurrent callers never wake each other. The args and ret
    // on the caller's stack stay valid because the caller blocks here until the service sets the
    // flag.
    ZovaEventFlag* lock = zova_event_flag_alloc();
    // The calling thread's id travels with every message, so the service can tell which thread is
    // asking.
    args->thread_id = zova_thread_get_current_id();
    StorageMessage message = {lock, command, args, ret};
    zova_check(zova_message_queue_put(storage->message_queue, &message, ZovaWaitForever) ==
               ZovaStatusOk);
    zova_event_flag_wait(lock, 1, ZovaFlagWaitAny, ZovaWaitForever);
    zova_event_flag_free(lock);
}

const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

ZovaPubSub* storage_get_pubsub(Storage* storage) {
    zova_check(storage != nullptr);
    return storage->pubsub;
}

File* storage_file_alloc(Storage* storage) {
    zova_check(storage != nullptr);
    // Zeroed memory leaves error_id at FSE_OK and file_id at zero before the first open.
    File* file = static_cast<File*>(zova_calloc(1, sizeof(File)));
    file->type = FileTypeClosed;
    file->storage = storage;
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "File/Dir %p alloc", static_cast<void*>(file));
    return file;
}

void storage_file_free(File* file) {
    zova_check(file != nullptr);
    // An open file or directory is closed by the matching command before the memory is released.
    if(file->type == FileTypeOpenFile) storage_file_close(file);
    else if(file->type == FileTypeOpenDir) storage_dir_close(file);
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "File/Dir %p free", static_cast<void*>(file));
    zova_free(file);
}

bool storage_file_is_open(File* file) {
    zova_check(file != nullptr);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    zova_check(file != nullptr);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    zova_check(file != nullptr);
    return file->error_id;
}

const char* storage_file_get_error_desc(File* file) {
    return storage_error_get_desc(storage_file_get_error(file));
}

// A close of any file or directory wakes the waiter, even one on an unrelated path. The waiter
// then simply tries the open again.
static void storage_close_event(const void* message, void* context) {
    const StorageEvent* event = static_cast<const StorageEvent*>(message);
    if(event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose)
        zova_event_flag_set(static_cast<ZovaEventFlag*>(context), 1);
}

// Opens, waiting while another thread holds the path.
static bool storage_open_wait(File* file, StorageCommand command, StorageArgs* args) {
    ZovaEventFlag* flag = zova_event_flag_alloc();
    // The subscription is made before the first attempt. A close that lands between a failed
    // attempt and the wait therefore still sets the flag.
    ZovaPubSubSubscription* sub =
        zova_pubsub_subscribe(file->storage->pubsub, storage_close_event, flag);
    StorageReturn ret = {};
    for(;;) {
        // Cleared before each attempt, so only the latest answer decides. A set flag ends the loop
        // even when the error is FSE_ALREADY_OPEN.
        args->flag = false;
        storage_call(file->storage, command, args, &ret);
        // Success, any error other than FSE_ALREADY_OPEN, or a set flag ends the retries. Only a
        // busy path leads to waiting.
        if(ret.bool_value || file->error_id != FSE_ALREADY_OPEN || args->flag) break;
        zova_event_flag_wait(flag, 1, ZovaFlagWaitAny, ZovaWaitForever);
    }
    zova_pubsub_unsubscribe(file->storage->pubsub, sub);
    zova_event_flag_free(flag);
    return ret.bool_value;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode) {
    zova_check(file != nullptr);
    file->type = FileTypeOpenFile;
    StorageArgs args = {};
    args.file = file;
    args.path = path;
    args.access_mode = access_mode;
    args.open_mode = open_mode;
    bool ok = storage_open_wait(file, StorageCommandFileOpen, &args);
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "File %p - %p open (%s)",
                          static_cast<void*>(file), reinterpret_cast<void*>(file->file_id),
                          path ? path : "");
    return ok;
}

static bool storage_file_simple(File* file, StorageCommand command, StorageReturn* ret,
                                StorageArgs* args = nullptr) {
    zova_check(file != nullptr);
    StorageArgs local = {};
    if(args == nullptr) args = &local;
    args->file = file;
    storage_call(file->storage, command, args, ret);
    return ret->bool_value;
}

bool storage_file_close(File* file) {
    StorageReturn ret = {};
    storage_file_simple(file, StorageCommandFileClose, &ret);
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "File %p - %p closed",
                          static_cast<void*>(file), reinterpret_cast<void*>(file->file_id));
    // The handle counts as closed whatever the service answered.
    file->type = FileTypeClosed;
    return ret.bool_value;
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    size_t total = 0;
    while(total < bytes_to_read) {
        // A read of 200000 bytes goes out as three pieces of 65535 bytes and one of 3395 bytes.
        uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(bytes_to_read - total, STORAGE_CHUNK));
        StorageArgs args = {};
        args.buff = static_cast<uint8_t*>(buff) + total;
        args.bytes = chunk;
        StorageReturn ret = {};
        storage_file_simple(file, StorageCommandFileRead, &ret, &args);
        total += ret.u16_value;
        // A short piece (end of file, or a partial write) or any error ends the loop. The bytes
        // already moved still count in the total.
        if(ret.u16_value < chunk || file->error_id != FSE_OK) break;
    }
    return total;
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    size_t total = 0;
    while(total < bytes_to_write) {
        uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(bytes_to_write - total, STORAGE_CHUNK));
        StorageArgs args = {};
        args.cbuff = static_cast<const uint8_t*>(buff) + total;
        args.bytes = chunk;
        StorageReturn ret = {};
        storage_file_simple(file, StorageCommandFileWrite, &ret, &args);
        total += ret.u16_value;
        if(ret.u16_value < chunk || file->error_id != FSE_OK) break;
    }
    return total;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    StorageArgs args = {};
    args.offset = offset;
    args.from_start = from_start;
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandFileSeek, &ret, &args);
}

uint64_t storage_file_tell(File* file) {
    StorageReturn ret = {};
    storage_file_simple(file, StorageCommandFileTell, &ret);
    return ret.u64_value;
}

bool storage_file_truncate(File* file) {
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandFileTruncate, &ret);
}

uint64_t storage_file_size(File* file) {
    StorageReturn ret = {};
    storage_file_simple(file, StorageCommandFileSize, &ret);
    return ret.u64_value;
}

bool storage_file_sync(File* file) {
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandFileSync, &ret);
}

bool storage_file_eof(File* file) {
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandFileEof, &ret);
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo info = {};
    // Any stat failure yields false, so a path on a volume that is not ready looks absent.
    return storage_common_stat(storage, path, &info) == FSE_OK && !(info.flags & FSF_DIRECTORY);
}

bool storage_dir_open(File* file, const char* path) {
    zova_check(file != nullptr);
    file->type = FileTypeOpenDir;
    StorageArgs args = {};
    args.file = file;
    args.path = path;
    bool ok = storage_open_wait(file, StorageCommandDirOpen, &args);
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "Dir %p - %p open (%s)",
                          static_cast<void*>(file), reinterpret_cast<void*>(file->file_id),
                          path ? path : "");
    return ok;
}

bool storage_dir_close(File* file) {
    StorageReturn ret = {};
    storage_file_simple(file, StorageCommandDirClose, &ret);
    zova_log_print_format(ZovaLogLevelTrace, TAG_API, "Dir %p - %p closed",
                          static_cast<void*>(file), reinterpret_cast<void*>(file->file_id));
    file->type = FileTypeClosed;
    return ret.bool_value;
}

bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    FileInfo local = {};
    // When the caller wants no name, the service still gets a real 2-byte buffer to write into.
    char local_name[2];
    StorageArgs args = {};
    args.fileinfo = fileinfo ? fileinfo : &local;
    args.name = name ? name : local_name;
    args.name_length = name ? name_length : sizeof(local_name);
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandDirRead, &ret, &args);
}

bool storage_dir_rewind(File* file) {
    StorageReturn ret = {};
    return storage_file_simple(file, StorageCommandDirRewind, &ret);
}

bool storage_dir_exists(Storage* storage, const char* path) {
    FileInfo info = {};
    return storage_common_stat(storage, path, &info) == FSE_OK && (info.flags & FSF_DIRECTORY);
}

static FS_Error storage_path_call(Storage* storage, StorageCommand command, StorageArgs* args) {
    StorageReturn ret = {};
    storage_call(storage, command, args, &ret);
    return ret.error_value;
}

FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    StorageArgs args = {};
    args.path = path;
    args.timestamp = timestamp;
    return storage_path_call(storage, StorageCommandCommonTimestamp, &args);
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    StorageArgs args = {};
    args.path = path;
    args.fileinfo = fileinfo;
    return storage_path_call(storage, StorageCommandCommonStat, &args);
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    StorageArgs args = {};
    args.path = path;
    return storage_path_call(storage, StorageCommandCommonRemove, &args);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    StorageArgs args = {};
    args.path = path;
    return storage_path_call(storage, StorageCommandCommonMkDir, &args);
}

FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space,
                                uint64_t* free_space, bool* is_read_only) {
    StorageArgs args = {};
    args.path = fs_path;
    args.total_space = total_space;
    args.free_space = free_space;
    args.is_read_only = is_read_only;
    return storage_path_call(storage, StorageCommandCommonFSInfo, &args);
}

bool storage_common_exists(Storage* storage, const char* path) {
    // Only the error matters here. A directory also counts as existing.
    return storage_common_stat(storage, path, nullptr) == FSE_OK;
}

void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, char* path,
                                                          size_t path_size) {
    StorageArgs args = {};
    args.path_out = path;
    // The service rewrites the caller's buffer in place, so it must hold STORAGE_PATH_MAX_LEN + 1
    // bytes.
    args.path_out_size = path_size;
    storage_path_call(storage, StorageCommandCommonResolvePath, &args);
}

bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2) {
    StorageArgs args = {};
    args.path = path1;
    args.path2 = path2;
    StorageReturn ret = {};
    storage_call(storage, StorageCommandCommonEquivalentPath, &args, &ret);
    return ret.bool_value;
}

static FS_Error storage_card_call(Storage* storage, StorageCommand command, const char* path,
                                  SDInfo* info = nullptr) {
    StorageArgs args = {};
    args.path = path;
    args.sd_info = info;
    return storage_path_call(storage, command, &args);
}

FS_Error storage_sd_format(Storage* storage, const char* path) {
    return storage_card_call(storage, StorageCommandSDFormat, path);
}

FS_Error storage_sd_make_filesystem(Storage* storage, const char* path) {
    return storage_card_call(storage, StorageCommandSDMakePartitions, path);
}

FS_Error storage_sd_mount(Storage* storage, const char* path) {
    return storage_card_call(storage, StorageCommandSDMount, path);
}

FS_Error storage_sd_unmount(Storage* storage, const char* path) {
    return storage_card_call(storage, StorageCommandSDUnmount, path);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    // The card answer is written straight into info, so a null pointer is refused on the client
    // side.
    zova_check(info != nullptr);
    return storage_card_call(storage, StorageCommandSDInfo, path, info);
}

FS_Error storage_sd_status(Storage* storage, const char* path) {
    return storage_card_call(storage, StorageCommandSDStatus, path);
}

void storage_backup_set_readonly(Storage* storage, bool readonly) {
    StorageArgs args = {};
    args.flag = readonly;
    StorageReturn ret = {};
    storage_call(storage, StorageCommandBackupReadOnly, &args, &ret);
}

// ---- utilities ----

static std::string storage_strip_trailing(const char* path) {
    // Trailing separators are removed, but a lone "/" is kept: "/ext/a//" becomes "/ext/a".
    std::string p = path ? path : "";
    while(p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

static FS_Error storage_copy_file(Storage* storage, const char* old_path, const char* new_path) {
    File* src = storage_file_alloc(storage);
    File* dst = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    if(!storage_file_open(src, old_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        error = storage_file_get_error(src);
    } else if(!storage_file_open(dst, new_path, FSAM_WRITE, FSOM_CREATE_NEW)) {
        error = storage_file_get_error(dst);
    } else {
        uint8_t* buffer = static_cast<uint8_t*>(zova_malloc(STORAGE_COPY_CHUNK));
        for(;;) {
            size_t got = storage_file_read(src, buffer, STORAGE_COPY_CHUNK);
            // The error is checked before the zero-length test, so a read that fails mid-file is
            // not taken for end of file.
            if(storage_file_get_error(src) != FSE_OK) {
                error = storage_file_get_error(src);
                break;
            }
            if(got == 0) break;
            // A short write that leaves FSE_OK on the handle is still reported, as FSE_INTERNAL.
            if(storage_file_write(dst, buffer, got) != got) {
                error = storage_file_get_error(dst) != FSE_OK ? storage_file_get_error(dst) :
                                                                FSE_INTERNAL;
                break;
            }
        }
        zova_free(buffer);
    }
    // Both handles are closed and freed on every path, including when an open failed.
    storage_file_close(src);
    storage_file_close(dst);
    storage_file_free(src);
    storage_file_free(dst);
    return error;
}

FS_Error storage_common_copy(Storage* storage, const char* old_path, const char* new_path) {
    FileInfo info = {};
    FS_Error error = storage_common_stat(storage, old_path, &info);
    if(error != FSE_OK) return error;
    if(info.flags & FSF_DIRECTORY) return storage_copy_recursive(storage, old_path, new_path);
    return storage_copy_file(storage, old_path, new_path);
}

// Names of the entries of one directory (the handle is released before recursing).
static FS_Error storage_list_dir(Storage* storage, const std::string& path,
                                 std::vector<std::pair<std::string, bool>>* entries) {
    File* dir = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    if(storage_dir_open(dir, path.c_str())) {
        FileInfo info;
        char name[257];
        while(storage_dir_read(dir, &info, name, sizeof(name)))
            entries->emplace_back(name, (info.flags & FSF_DIRECTORY) != 0);
        // A read ending in FSE_NOT_EXIST is the normal end of the listing. Any other error on the
        // handle is returned.
        if(storage_file_get_error(dir) != FSE_NOT_EXIST) error = storage_file_get_error(dir);
    } else {
        error = storage_file_get_error(dir);
    }
    storage_dir_close(dir);
    storage_file_free(dir);
    return error;
}

FS_Error storage_copy_recursive(Storage* storage, const char* old_path, const char* new_path) {
    std::string from = storage_strip_trailing(old_path);
    std::string to = storage_strip_trailing(new_path);
    // The destination directory is created first. If mkdir fails, for example with FSE_EXIST
    // because the directory is already there, nothing is copied.
    FS_Error error = storage_common_mkdir(storage, to.c_str());
    if(error != FSE_OK) return error;
    std::vector<std::pair<std::string, bool>> entries;
    error = storage_list_dir(storage, from, &entries);
    // Copying stops at the first failing entry, and entries already copied are left in place.
    for(size_t i = 0; error == FSE_OK && i < entries.size(); i++) {
        std::string src = from + "/" + entries[i].first;
        std::string dst = to + "/" + entries[i].first;
        error = entries[i].second ? storage_copy_recursive(storage, src.c_str(), dst.c_str()) :
                                    storage_copy_file(storage, src.c_str(), dst.c_str());
    }
    return error;
}

// True when `inner` lies inside the directory `outer` (both already free of trailing '/').
static bool storage_path_inside(Storage* storage, const std::string& outer, const std::string& inner) {
    // Each prefix of inner that ends before a '/' is tested. For inner "/ext/a/b/c" these are
    // "/ext", "/ext/a" and "/ext/a/b", so outer "/ext/a" matches on the second. inner itself is
    // never compared.
    for(size_t pos = inner.find('/', 1); pos != std::string::npos; pos = inner.find('/', pos + 1)) {
        if(storage_common_equivalent_path(storage, outer.c_str(), inner.substr(0, pos).c_str()))
            return true;
    }
    return false;
}

FS_Error storage_common_rename(Storage* storage, const char* old_path, const char* new_path) {
    std::string from = storage_strip_trailing(old_path);
    std::string to = storage_strip_trailing(new_path);
    FileInfo old_info = {};
    // A missing source is reported as FSE_INVALID_NAME, not FSE_NOT_EXIST.
    if(storage_common_stat(storage, from.c_str(), &old_info) != FSE_OK) return FSE_INVALID_NAME;
    bool equivalent = storage_common_equivalent_path(storage, from.c_str(), to.c_str());
    FileInfo new_info = {};
    bool new_exists = storage_common_stat(storage, to.c_str(), &new_info) == FSE_OK;
    if(old_info.flags & FSF_DIRECTORY) {
        // A directory cannot replace an existing file.
        if(new_exists && !(new_info.flags & FSF_DIRECTORY)) return FSE_INVALID_NAME;
        if(equivalent) return FSE_INVALID_NAME;
        // A directory cannot move into its own subtree.
        if(storage_path_inside(storage, from, to)) return FSE_INVALID_NAME;
    } else if(equivalent) {
        // Renaming a file onto an equivalent path changes nothing and succeeds.
        return FSE_OK;
    }
    // Copy next to the destination first; the old destination goes only once the copy is whole.
    std::string temp;
    // The temporary name is the first free one of to + ".tmp0", ".tmp1" and so on. For "/ext/a"
    // that is "/ext/a.tmp0" unless that name is taken.
    for(uint32_t n = 0;; n++) {
        temp = to + ".tmp" + std::to_string(n);
        if(!storage_common_exists(storage, temp.c_str())) break;
    }
    // A failed first copy removes the partial temporary copy, and the destination and the source
    // stay as they were.
    FS_Error error = storage_common_copy(storage, from.c_str(), temp.c_str());
    if(error != FSE_OK) {
        storage_simply_remove_recursive(storage, temp.c_str());
        return error;
    }
    // Only a file destination is removed. An existing directory stays in place, and the copy below
    // goes to it.
    if(new_exists && !(new_info.flags & FSF_DIRECTORY)) {
        error = storage_common_remove(storage, to.c_str());
        if(error != FSE_OK) {
            storage_simply_remove_recursive(storage, temp.c_str());
            return error;
        }
    }
    // The data is copied twice: source to temporary, then temporary to destination.
    error = storage_common_copy(storage, temp.c_str(), to.c_str());
    if(error != FSE_OK) return error;  // the complete copy stays under the temporary name
    storage_simply_remove_recursive(storage, temp.c_str());
    // The source goes last. If it cannot be removed, FSE_INTERNAL is returned with the destination
    // already complete.
    if(!storage_simply_remove_recursive(storage, from.c_str())) return FSE_INTERNAL;
    return FSE_OK;
}

bool storage_simply_remove(Storage* storage, const char* path) {
    FS_Error error = storage_common_remove(storage, path);
    return error == FSE_OK || error == FSE_NOT_EXIST;
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

bool storage_simply_remove_recursive(Storage* storage, const char* path) {
    zova_check(storage != nullptr && path != nullptr);
    // A plain remove covers files, empty directories and absent paths. The directory is listed
    // only when that fails.
    if(storage_simply_remove(storage, path)) return true;
    std::string cur = storage_strip_trailing(path);
    std::vector<std::pair<std::string, bool>> entries;
    if(storage_list_dir(storage, cur, &entries) != FSE_OK) return false;
    bool ok = true;
    // The loop does not stop at a failure, so as much of the tree as possible is removed.
    for(auto& entry : entries) {
        std::string child = cur + "/" + entry.first;
        bool removed = entry.second ? storage_simply_remove_recursive(storage, child.c_str()) :
                                      storage_simply_remove(storage, child.c_str());
        ok = ok && removed;
    }
    // A file that could not be removed (open, denied) leaves its folders in place.
    return ok && storage_simply_remove(storage, cur.c_str());
}

void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, char* nextfilename, uint8_t max_len) {
    std::string path = std::string(dirname) + "/" + filename + fileextension;
    uint32_t num = 0;
    // If "log.txt" and "log1.txt" both exist in dirname, num ends at 2 and nextfilename receives
    // "log2".
    while(storage_common_exists(storage, path.c_str())) {
        num++;
        path = std::string(dirname) + "/" + filename + std::to_string(num) + fileextension;
    }
    std::string result = filename;
    // The number is appended only when filename is shorter than max_len. snprintf then keeps at
    // most max_len - 1 characters, so the number may still be cut short.
    if(num > 0 && strlen(filename) < max_len) result += std::to_string(num);
    snprintf(nextfilename, max_len, "%s", result.c_str());
}
