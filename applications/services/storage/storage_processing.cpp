/*
 * Serves the storage service's messages on its thread. Each command routes a client path to one
 * volume, after the /data and /assets aliases are expanded for the calling thread, and then calls
 * that volume's back-end table. Open handles are tracked twice: in each volume's files list, keyed
 * by a case-folded path, and in app->holders by the thread that opened them. Both are filled and
 * cleared together, so a path has at most one open handle. app->path_aliased and app->path_storage
 * are scratch strings built by storage_route for the current message and cleared once it is
 * served.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "services/storage/ext/storage_ext.h"
#include "services/storage/storage_i.h"
#include "zova/core/check.h"
#include "zova_hal/zova_hal.h"

// Returns "unknown" for a value outside the enum.
const char* storage_data_status_text(StorageStatus status) {
    switch(status) {
    case StorageStatusOK: return "ok";
    case StorageStatusNotReady: return "not ready";
    case StorageStatusNotMounted: return "not mounted";
    case StorageStatusNoFS: return "no filesystem";
    case StorageStatusNotAccessible: return "not accessible";
    case StorageStatusErrorInternal: return "internal";
    }
    return "unknown";
}

// Needs a non-null path. It matches on the first four characters, and when the path is longer the
// fifth must be a separator: the prefix alone or the prefix plus "/a" matches, but the prefix plus
// "ra" gives ST_MAX.
StorageType storage_get_type_by_path(const char* path) {
    size_t len = strlen(path);
    if(len >= 5 && path[4] != '/') return ST_MAX;
    // Checked before the four-byte compares, so they never read past a shorter string.
    if(len < 4) return ST_MAX;
    if(memcmp(path, STORAGE_EXT_PATH_PREFIX, 4) == 0) return ST_EXT;
    if(memcmp(path, STORAGE_BKP_PATH_PREFIX, 4) == 0) return ST_BKP;
    return ST_MAX;
}

static bool storage_path_starts(const std::string& path, const char* prefix) {
    // A prefix test: only a match found at position 0 counts.
    return path.rfind(prefix, 0) == 0;
}

// Resolves "/data" and "/assets" for the calling thread into app->path_aliased.
static void storage_resolve_alias(Storage* app, const char* path, ZovaThreadId thread_id,
                                  bool create_folders) {
    std::string& out = app->path_aliased;
    out = path;
    const char* appid = zova_thread_get_appid(thread_id);
    // The data prefix is replaced by the app's folder under the external volume's apps_data, named
    // by the calling thread's app id.
    if(storage_path_starts(out, STORAGE_APP_DATA_PATH_PREFIX)) {
        std::string dir = std::string(EXT_PATH("apps_data/")) + appid;
        out.replace(0, strlen(STORAGE_APP_DATA_PATH_PREFIX), dir);
        // Folders are made only when the external volume is mounted and the stat of the app folder
        // fails. apps_data is made first so the app folder has a parent; neither mkdir result is
        // checked, and the volume's timestamp is refreshed.
        if(create_folders) {
            StorageData* ext = &app->storage[ST_EXT];
            if(ext->status == StorageStatusOK) {
                std::string base = ext->fs_api->storage.prefix(ext);
                FileInfo info;
                // The back-end path is the volume's prefix followed by the aliased folder without
                // its four-character volume prefix.
                std::string fs_dir = base + (dir.c_str() + 4);
                if(ext->fs_api->common.stat(ext, fs_dir.c_str(), &info) != FSE_OK) {
                    ext->fs_api->common.mkdir(ext, (base + "/apps_data").c_str());
                    ext->fs_api->common.mkdir(ext, fs_dir.c_str());
                    ext->timestamp = zova_hal_rtc_get_timestamp();
                }
            }
        }
    } else if(storage_path_starts(out, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        // Assets resolve the same way, but no folder is ever created for them.
        out.replace(0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX),
                    std::string(EXT_PATH("apps_assets/")) + appid);
    }
}

// Key of a resolved path for the one-handle rule: separators collapsed, no trailing one,
// letters folded (the volumes compare names without regard to case).
static std::string storage_path_key(const std::string& path) {
    std::string key;
    for(char c : path) {
        // A separator that follows another is dropped. For example, "/ext//Apps/" gives
        // "/ext/apps" once the trailing separator is popped below, while a lone "/" stays as it
        // is.
        if(c == '/' && !key.empty() && key.back() == '/') continue;
        key.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    while(key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// The outcome of storage_route: an error, the volume type (ST_MAX until routed) and its
// StorageData (null until the type is known).
typedef struct {
    FS_Error error;
    StorageType type;
    StorageData* data;
} StorageRoute;

// Resolves aliases, checks length and routing; fills app->path_storage with the back-end path.
static StorageRoute storage_route(Storage* app, const char* path, ZovaThreadId thread_id,
                                  bool create_folders, bool need_mounted = true) {
    StorageRoute route = {FSE_OK, ST_MAX, nullptr};
    // The raw path is bounded first; strnlen stops one past the limit, so a long string is not
    // scanned to its end.
    if(path == nullptr || strnlen(path, STORAGE_PATH_MAX_LEN + 1) > STORAGE_PATH_MAX_LEN) {
        route.error = FSE_INVALID_NAME;
        return route;
    }
    storage_resolve_alias(app, path, thread_id, create_folders);
    // Checked again because alias expansion can make the path longer.
    if(app->path_aliased.size() > STORAGE_PATH_MAX_LEN) {
        route.error = FSE_INVALID_NAME;
        return route;
    }
    route.type = storage_get_type_by_path(app->path_aliased.c_str());
    if(route.type == ST_MAX) {
        route.error = FSE_INVALID_NAME;
        return route;
    }
    route.data = &app->storage[route.type];
    // Status, format and mount pass need_mounted as false so they can reach a volume that is not
    // mounted.
    if(need_mounted && route.data->status != StorageStatusOK) {
        route.error = FSE_NOT_READY;
        return route;
    }
    // Without a table, path_storage is left empty. Otherwise the back end's prefix replaces the
    // four-character volume prefix, so the volume prefix plus "/a" becomes the back end's prefix
    // plus "/a".
    if(route.data->fs_api != nullptr) {
        app->path_storage = std::string(route.data->fs_api->storage.prefix(route.data)) +
                            (app->path_aliased.c_str() + 4);
    }
    return route;
}

// A linear scan of the volume's open handles by path key.
static StorageFile* storage_find_path(StorageData* data, const std::string& key) {
    for(auto& f : data->files)
        if(f.path == key) return &f;
    return nullptr;
}

// Searches every volume for the handle; returns its volume and, when `out` is given, its list
// entry.
static StorageData* storage_find_file(Storage* app, const File* file, StorageFile** out) {
    for(auto& data : app->storage) {
        for(auto& f : data.files) {
            if(f.file == file) {
                if(out) *out = &f;
                return &data;
            }
        }
    }
    return nullptr;
}

// Returns false when the handle is not open on this volume.
bool storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    for(auto& f : storage->files) {
        if(f.file == file) {
            f.file_data = file_data;
            return true;
        }
    }
    return false;
}

void* storage_get_storage_file_data(const File* file, StorageData* storage) {
    for(auto& f : storage->files)
        if(f.file == file) return f.file_data;
    // The back end may ask only for handles in the list. Open adds the entry before calling the
    // back end, so the object can be set and read during the open itself.
    zova_crash("storage: no such handle");
}

static void storage_stamp(StorageData* data) {
    data->timestamp = zova_hal_rtc_get_timestamp();
}

static bool storage_process_open(Storage* app, StorageArgs* a, bool dir) {
    File* file = a->file;
    StorageRoute route = storage_route(app, a->path, a->thread_id, true);
    if(route.error != FSE_OK) {
        file->error_id = route.error;
        return false;
    }
    // The key, not the back-end path, decides whether a path is already open, so differences in
    // case or doubled separators still collide.
    std::string key = storage_path_key(app->path_aliased);
    StorageFile* held = storage_find_path(route.data, key);
    // Refused when the path is already open on this volume, or when this same File is already open
    // on any volume.
    if(held != nullptr || storage_find_file(app, file, nullptr) != nullptr) {
        file->error_id = FSE_ALREADY_OPEN;
        // A thread re-opening a path it holds itself would wait for ever: report it at once.
        a->flag = held != nullptr && app->holders[held->file] == a->thread_id;
        // A File that is already open is also reported at once; flag stays false only when another
        // thread holds the path. holders always has an entry for a held file, because the two are
        // filled and cleared together.
        if(held == nullptr) a->flag = true;
        return false;
    }
    // Only file opens with write access are refused on a read-only volume and refresh the
    // timestamp; reads and directories leave both alone.
    if(!dir && (a->access_mode & FSAM_WRITE)) {
        if(route.data->read_only) {
            file->error_id = FSE_DENIED;
            return false;
        }
        storage_stamp(route.data);
    }
    // The entry and the holder are added before the back-end open, so the back end can attach its
    // per-handle object with storage_set_storage_file_data.
    route.data->files.push_back(StorageFile{file, nullptr, key});
    app->holders[file] = a->thread_id;
    bool ok = dir ? route.data->fs_api->dir.open(route.data, file, app->path_storage.c_str()) :
                    route.data->fs_api->file.open(route.data, file, app->path_storage.c_str(),
                                                  a->access_mode, a->open_mode);
    if(!ok) {
        // The handle is not held after a failed open.
        route.data->files.remove_if([file](const StorageFile& f) { return f.file == file; });
        app->holders.erase(file);
    }
    return ok;
}

static bool storage_process_close(Storage* app, File* file, bool dir) {
    // A handle the service does not hold gets FSE_INVALID_PARAMETER without reaching the back end.
    StorageData* data = storage_find_file(app, file, nullptr);
    if(data == nullptr) {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    bool ok = dir ? data->fs_api->dir.close(data, file) : data->fs_api->file.close(data, file);
    // The entry is dropped whatever the back end's close returned, so a failed close still frees
    // the path.
    data->files.remove_if([file](const StorageFile& f) { return f.file == file; });
    app->holders.erase(file);
    // The close event is published after the handle is gone, so a subscriber sees the path as
    // free.
    StorageEvent event = {static_cast<uint8_t>(dir ? StorageEventTypeDirClose :
                                                     StorageEventTypeFileClose)};
    zova_pubsub_publish(app->pubsub, &event);
    return ok;
}

// The volume of an open handle; sets FSE_INVALID_PARAMETER when the service does not hold it.
static StorageData* storage_handle(Storage* app, File* file) {
    StorageData* data = storage_find_file(app, file, nullptr);
    if(data == nullptr) file->error_id = FSE_INVALID_PARAMETER;
    return data;
}

static FS_Error storage_process_card(Storage* app, StorageArgs* a, StorageCommand cmd) {
    // Format and mount work on a volume that is attached but not mounted, so a broken
    // volume can be repaired.
    bool need_mounted = cmd == StorageCommandSDUnmount || cmd == StorageCommandSDInfo;
    StorageRoute route = storage_route(app, a->path, a->thread_id, false, need_mounted);
    if(route.error != FSE_OK) return route.error;
    // A volume without a table cannot be served, not even for a status query.
    if(route.data->fs_api == nullptr) return FSE_NOT_READY;
    if(cmd == StorageCommandSDStatus)
        return route.data->status == StorageStatusOK ? FSE_OK : FSE_NOT_READY;
    // Status has already returned. Every other command except info is refused on a read-only
    // volume or while any handle on the volume is open.
    if(cmd != StorageCommandSDInfo && route.data->read_only) return FSE_DENIED;
    if(cmd != StorageCommandSDInfo && !route.data->files.empty()) return FSE_ALREADY_OPEN;
    FS_Error error = FSE_OK;
    switch(cmd) {
    case StorageCommandSDFormat:
        error = route.data->fs_api->storage.format(route.data);
        break;
    case StorageCommandSDMount:
        // Mounting a volume that is already mounted succeeds without calling the back end.
        error = route.data->status == StorageStatusOK ? FSE_OK :
                                                         route.data->fs_api->storage.mount(route.data);
        break;
    case StorageCommandSDUnmount:
        error = route.data->fs_api->storage.unmount(route.data);
        break;
    // Only info reaches the default branch.
    default:
        error = route.data->fs_api->storage.info(route.data, a->sd_info);
        break;
    }
    // The timestamp is refreshed after every card command that reached the switch, including info
    // and failed calls.
    storage_stamp(route.data);
    return error;
}

void storage_process_message(Storage* app, StorageMessage* message) {
    StorageArgs* a = message->data;
    StorageReturn* r = message->return_data;
    StorageData* d = nullptr;
    switch(message->command) {
    case StorageCommandFileOpen:
        r->bool_value = storage_process_open(app, a, false);
        break;
    case StorageCommandDirOpen:
        r->bool_value = storage_process_open(app, a, true);
        break;
    case StorageCommandFileClose:
        r->bool_value = storage_process_close(app, a->file, false);
        break;
    case StorageCommandDirClose:
        r->bool_value = storage_process_close(app, a->file, true);
        break;
    case StorageCommandFileRead:
        // Each handle command returns 0 or false when the service does not hold the handle, with
        // file->error_id set by storage_handle; otherwise the back end fills the error.
        r->u16_value = (d = storage_handle(app, a->file)) ?
                           d->fs_api->file.read(d, a->file, a->buff, a->bytes) : 0;
        break;
    case StorageCommandFileWrite:
        r->u16_value = (d = storage_handle(app, a->file)) ?
                           d->fs_api->file.write(d, a->file, a->cbuff, a->bytes) : 0;
        break;
    case StorageCommandFileSeek:
        r->bool_value = (d = storage_handle(app, a->file)) &&
                        d->fs_api->file.seek(d, a->file, a->offset, a->from_start);
        break;
    case StorageCommandFileTell:
        r->u64_value = (d = storage_handle(app, a->file)) ? d->fs_api->file.tell(d, a->file) : 0;
        break;
    case StorageCommandFileTruncate:
        r->bool_value = (d = storage_handle(app, a->file)) && d->fs_api->file.truncate(d, a->file);
        break;
    case StorageCommandFileSize:
        r->u64_value = (d = storage_handle(app, a->file)) ? d->fs_api->file.size(d, a->file) : 0;
        break;
    case StorageCommandFileSync:
        r->bool_value = (d = storage_handle(app, a->file)) && d->fs_api->file.sync(d, a->file);
        break;
    case StorageCommandFileEof:
        r->bool_value = (d = storage_handle(app, a->file)) && d->fs_api->file.eof(d, a->file);
        break;
    case StorageCommandDirRead:
        r->bool_value = (d = storage_handle(app, a->file)) &&
                        d->fs_api->dir.read(d, a->file, a->fileinfo, a->name, a->name_length);
        break;
    case StorageCommandDirRewind:
        r->bool_value = (d = storage_handle(app, a->file)) && d->fs_api->dir.rewind(d, a->file);
        break;
    case StorageCommandCommonTimestamp: {
        // A timestamp is given only for a mounted volume; on error *timestamp is left untouched.
        StorageRoute route = storage_route(app, a->path, a->thread_id, false);
        if(route.error == FSE_OK) *a->timestamp = route.data->timestamp;
        r->error_value = route.error;
        break;
    }
    case StorageCommandCommonStat: {
        StorageRoute route = storage_route(app, a->path, a->thread_id, false);
        FileInfo info;
        if(route.error == FSE_OK)
            route.error = route.data->fs_api->common.stat(route.data, app->path_storage.c_str(),
                                                          a->fileinfo ? a->fileinfo : &info);
        r->error_value = route.error;
        break;
    }
    case StorageCommandCommonRemove: {
        StorageRoute route = storage_route(app, a->path, a->thread_id, false);
        if(route.error == FSE_OK) {
            // A path that is open cannot be removed. This is checked before read-only, so an open
            // path reports FSE_ALREADY_OPEN even on a read-only volume.
            if(storage_find_path(route.data, storage_path_key(app->path_aliased)))
                route.error = FSE_ALREADY_OPEN;
            else if(route.data->read_only)
                route.error = FSE_DENIED;
            else {
                // The timestamp is set before the back end runs, so a failed remove still changes
                // it.
                storage_stamp(route.data);
                route.error = route.data->fs_api->common.remove(route.data,
                                                                app->path_storage.c_str());
            }
        }
        r->error_value = route.error;
        break;
    }
    case StorageCommandCommonMkDir: {
        // create_folders is true, so an aliased app folder exists before the directory inside it
        // is made.
        StorageRoute route = storage_route(app, a->path, a->thread_id, true);
        if(route.error == FSE_OK) {
            if(route.data->read_only)
                route.error = FSE_DENIED;
            else {
                storage_stamp(route.data);
                route.error = route.data->fs_api->common.mkdir(route.data,
                                                               app->path_storage.c_str());
            }
        }
        r->error_value = route.error;
        break;
    }
    case StorageCommandCommonFSInfo: {
        StorageRoute route = storage_route(app, a->path, a->thread_id, false);
        if(route.error == FSE_OK) {
            uint64_t total = 0, free_space = 0;
            route.error = route.data->fs_api->common.fs_info(
                route.data, app->path_storage.c_str(), &total, &free_space);
            // Each output pointer is optional.
            if(a->total_space) *a->total_space = total;
            if(a->free_space) *a->free_space = free_space;
            if(a->is_read_only) *a->is_read_only = route.data->read_only;
        }
        r->error_value = route.error;
        break;
    }
    case StorageCommandSDFormat:
    case StorageCommandSDMount:
    case StorageCommandSDUnmount:
    case StorageCommandSDInfo:
    case StorageCommandSDStatus:
        r->error_value = storage_process_card(app, a, message->command);
        break;
    case StorageCommandSDMakePartitions:
        // Partitioning acts on the whole card. It is accepted only for the path "/", only when
        // both volumes are writable and only when no handle is open on either.
        if(a->path == nullptr || strcmp(a->path, "/") != 0)
            r->error_value = FSE_INVALID_NAME;
        else if(app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only)
            r->error_value = FSE_DENIED;
        else if(!app->storage[ST_BKP].files.empty() || !app->storage[ST_EXT].files.empty())
            r->error_value = FSE_ALREADY_OPEN;
        else {
            // Every mounted volume is unmounted first, and the results are not checked.
            for(auto& data : app->storage)
                if(data.status == StorageStatusOK) data.fs_api->storage.unmount(&data);
            r->error_value = storage_ext_mk_partititons();
            storage_stamp(&app->storage[ST_BKP]);
            storage_stamp(&app->storage[ST_EXT]);
        }
        break;
    case StorageCommandCommonResolvePath:
        // The path is rewritten in place only when it is within the limit and the resolved path
        // plus its terminator fits path_out_size; for example, 20 characters need a size of at
        // least 21. Otherwise the path is left unchanged, and no status is returned.
        if(a->path_out != nullptr &&
           strnlen(a->path_out, STORAGE_PATH_MAX_LEN + 1) <= STORAGE_PATH_MAX_LEN) {
            storage_resolve_alias(app, a->path_out, a->thread_id, true);
            if(app->path_aliased.size() < a->path_out_size)
                memcpy(a->path_out, app->path_aliased.c_str(), app->path_aliased.size() + 1);
        }
        break;
    case StorageCommandCommonEquivalentPath: {
        r->bool_value = false;
        if(a->path == nullptr || a->path2 == nullptr) break;
        StorageRoute r1 = storage_route(app, a->path, a->thread_id, false);
        if(r1.error != FSE_OK) break;
        // Copied because the second route overwrites path_storage.
        std::string p1 = app->path_storage;
        StorageRoute r2 = storage_route(app, a->path2, a->thread_id, false);
        // Paths on different volumes are never equivalent. On the same volume the back-end paths
        // are compared by key, so case and doubled separators do not matter.
        if(r2.error != FSE_OK || r1.type != r2.type) break;
        r->bool_value = storage_path_key(p1) == storage_path_key(app->path_storage);
        break;
    }
    case StorageCommandBackupReadOnly:
        // Sets the flag that open, remove, mkdir, the card commands and partitioning check for the
        // backup volume.
        app->storage[ST_BKP].read_only = a->flag;
        break;
    }
    // The scratch strings are reset after every message, so no path outlives the call it was built
    // for.
    app->path_aliased.clear();
    app->path_storage.clear();
}
