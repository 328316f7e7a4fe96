/*
 * Keeps one settings file as a cJSON object in memory and writes it back as a whole when the
 * handle is freed. open_config reads "<path>", falls back to a complete "<path>.tmp", and
 * otherwise starts from an empty object; it also decides whether free may write (writable) and
 * whether it must (write_pending). Every typed read and write goes through lookup and store, which
 * act on the current section: the top-level object or one object under it, as chosen by
 * json_config_select_section. json_config_free prints the object to "<path>.tmp" and moves that
 * file over "<path>" with replace_with_tmp, the same step open finishes after an interruption. The
 * single-key helpers wrap one alloc, open, access and free.
 */
#include "toolbox/json_config/json_config.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cstring>
#include <string>

#include "services/storage/storage.h"
#include "toolbox/stream/file_stream.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

#define TAG "JsonConfig"
// Both suffixes are appended to the full path, so "/ext/cfg/a.json" pairs with
// "/ext/cfg/a.json.tmp" and "/ext/cfg/a.json.corrupt".
#define JSON_CONFIG_TMP_SUFFIX ".tmp"
#define JSON_CONFIG_CORRUPT_SUFFIX ".corrupt"

struct JsonConfig {
    char* file_path;     // owned copy; set by open
    cJSON* root;         // always an object once opened
    cJSON* section;      // the object that keys refer to: root or one of its members
    bool write_pending;  // the object differs from the file
    bool writable;       // free may write the file (false after a failed or read-only open)
};

namespace {

// What one file holds.
struct FileText {
    FS_Error error = FSE_OK;  // FSE_NOT_EXIST for a missing file
    std::string text;
};

// The error comes from the stat, the open or a short read, so a caller can tell a missing file
// (FSE_NOT_EXIST) from one that exists but cannot be read; text counts only when error is FSE_OK.
// An empty file gives FSE_OK with empty text, because the read is skipped for size 0.
FileText read_file(Storage* storage, const char* path) {
    FileText result;
    // A stat first: opening a missing "/data/..." file would create the application's folder.
    result.error = storage_common_stat(storage, path, nullptr);
    if(result.error != FSE_OK) return result;
    Stream* stream = file_stream_alloc(storage);
    if(file_stream_open(stream, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        size_t size = stream_size(stream);
        result.text.resize(size);
        size_t got = size ? stream_read(stream, reinterpret_cast<uint8_t*>(result.text.data()), size) : 0;
        // A short read with no error recorded on the stream is still reported, as FSE_INTERNAL, so
        // a truncated text is never parsed as if it were whole.
        if(got != size) result.error = file_stream_get_error(stream) == FSE_OK ? FSE_INTERNAL : file_stream_get_error(stream);
    } else {
        result.error = file_stream_get_error(stream);
    }
    stream_free(stream);
    return result;
}

// True only when the open, the full write of text and the close all succeed.
bool write_file(Storage* storage, const char* path, const char* text) {
    Stream* stream = file_stream_alloc(storage);
    bool ok = file_stream_open(stream, path, FSAM_WRITE, FSOM_CREATE_ALWAYS);
    size_t size = strlen(text);
    ok = ok && stream_write_cstring(stream, text) == size;
    // The close is evaluated first so it runs even after a failed open or write; a failed close on
    // its own also makes the result false.
    ok = file_stream_close(stream) && ok;
    stream_free(stream);
    return ok;
}

bool blank(const std::string& text) {
    for(char c : text) {
        // The cast to unsigned char keeps isspace defined for bytes above 127, which a plain char
        // may hold as negative values.
        if(!isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The object in `file`, or null when it is missing, unreadable or not a JSON object.
cJSON* parse_object(const FileText& file) {
    if(file.error != FSE_OK) return nullptr;
    cJSON* root = cJSON_ParseWithLength(file.text.data(), file.text.size());
    // Text that parses to an array, string or number is rejected as well, so "[1, 2]" is handled
    // like broken text.
    if(root && !cJSON_IsObject(root)) {
        cJSON_Delete(root);
        root = nullptr;
    }
    return root;
}

bool exists(Storage* storage, const char* path) {
    // Any stat result other than FSE_NOT_EXIST counts as present, so a path that stat cannot check
    // is never taken as free.
    return storage_common_stat(storage, path, nullptr) != FSE_NOT_EXIST;
}

// Moves an unparsable file out of the way under the first free "<path>.corrupt[N]".
bool keep_aside(Storage* storage, const std::string& path) {
    std::string aside = path + JSON_CONFIG_CORRUPT_SUFFIX;
    // The name without a number is tried first, then 1, 2 and so on: with "a.json.corrupt" and
    // "a.json.corrupt1" taken, the file becomes "a.json.corrupt2".
    for(unsigned n = 1; exists(storage, aside.c_str()); n++) {
        aside = path + JSON_CONFIG_CORRUPT_SUFFIX + std::to_string(n);
    }
    FS_Error error = storage_common_rename(storage, path.c_str(), aside.c_str());
    if(error != FSE_OK) {
        ZOVA_LOG_E(TAG, "Cannot keep %s aside: %s", path.c_str(), filesystem_api_error_get_desc(error));
        return false;
    }
    ZOVA_LOG_W(TAG, "%s does not parse, kept as %s; using defaults", path.c_str(), aside.c_str());
    return true;
}

// Puts the complete "<path>.tmp" in the place of "<path>". At every step either "<path>"
// parses or "<path>.tmp" is still complete, which open recognises.
FS_Error replace_with_tmp(Storage* storage, const std::string& path, const std::string& tmp) {
    // The old file is removed before the rename, and a failed removal returns with the tmp file
    // untouched; a stop between the two steps leaves only the complete tmp file.
    if(exists(storage, path.c_str())) {
        FS_Error error = storage_common_remove(storage, path.c_str());
        if(error != FSE_OK) return error;
    }
    return storage_common_rename(storage, tmp.c_str(), path.c_str());
}

// Sets every field of config, then takes the first case that applies: main unreadable (Error, not
// writable), main parses (Ok), tmp parses (Ok, moved into place only with create), or neither
// (empty object, written on free only with create and a usable path). With create false nothing on
// storage changes, and writable is true only when the main file parsed.
JsonConfigStatus open_config(JsonConfig* config, const char* path, bool create) {
    zova_check(config);
    zova_check(path);
    // This check is why a second open of the same handle crashes: the first open leaves file_path
    // set.
    zova_check(config->file_path == nullptr);
    config->file_path = zova_strdup(path);
    // The empty object is the root whenever no file parses, so reads and writes still work after a
    // failed open.
    config->root = cJSON_CreateObject();
    config->write_pending = false;
    config->writable = false;

    Storage* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
    const std::string main_path = path;
    const std::string tmp_path = main_path + JSON_CONFIG_TMP_SUFFIX;
    JsonConfigStatus status = JsonConfigStatusMissing;

    FileText main = read_file(storage, path);
    cJSON* root = parse_object(main);
    // Any error other than a missing file skips every fallback: tmp is not read and writable stays
    // false, so free never overwrites a file it could not read.
    if(main.error != FSE_OK && main.error != FSE_NOT_EXIST) {
        ZOVA_LOG_E(TAG, "Cannot read %s: %s", path, filesystem_api_error_get_desc(main.error));
        status = JsonConfigStatusError;
    } else if(root) {
        // A leftover from a write that stopped before the old file was replaced.
        if(create && exists(storage, tmp_path.c_str())) storage_simply_remove(storage, tmp_path.c_str());
        config->writable = true;
        status = JsonConfigStatusOk;
    } else if((root = parse_object(read_file(storage, tmp_path.c_str())))) {
        // A write stopped after the new text was complete: that text is the file.
        status = JsonConfigStatusOk;
        // Without create the recovered text is used only in memory: the files stay as they are and
        // writable stays false, so free writes nothing.
        if(create) {
            FS_Error error = replace_with_tmp(storage, main_path, tmp_path);
            if(error == FSE_OK) {
                ZOVA_LOG_I(TAG, "Recovered %s from %s", path, tmp_path.c_str());
                config->writable = true;
            } else {
                ZOVA_LOG_E(TAG, "Cannot recover %s: %s", path, filesystem_api_error_get_desc(error));
            }
        }
    } else if(create) {
        // Here neither file parses, so any tmp file is incomplete; it is dropped so that a later
        // open cannot take it for new text.
        if(exists(storage, tmp_path.c_str())) storage_simply_remove(storage, tmp_path.c_str());
        if(main.error == FSE_NOT_EXIST) {
            // Make sure the file can be created (this also creates an application's folder).
            Stream* stream = file_stream_alloc(storage);
            // FSOM_OPEN_ALWAYS leaves an empty "<path>", which a later open treats as blank;
            // failing here marks the path unusable and gives JsonConfigStatusError.
            config->writable = file_stream_open(stream, path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS);
            if(!config->writable) {
                ZOVA_LOG_E(TAG, "Cannot open %s: %s", path, filesystem_api_error_get_desc(file_stream_get_error(stream)));
                status = JsonConfigStatusError;
            }
            stream_free(stream);
        } else if(blank(main.text)) {
            config->writable = true;
        } else {
            config->writable = keep_aside(storage, main_path);
            if(!config->writable) status = JsonConfigStatusError;
        }
        // Pending from the start, so free writes the file even when no default is read; a path
        // that is not writable is never marked pending here.
        config->write_pending = config->writable;
    }

    zova_record_close(RECORD_STORAGE);
    // The parsed root replaces the placeholder; when nothing parsed, the empty object created
    // above stays.
    if(root) {
        cJSON_Delete(config->root);
        config->root = root;
    }
    // Every open starts at the top level.
    config->section = config->root;
    return status;
}

// Null when the key is absent from the current section or its value fails is_type, so a value of
// the wrong type reads like a missing key.
cJSON* lookup(JsonConfig* config, const char* key, cJSON_bool (*is_type)(const cJSON*)) {
    zova_check(config);
    zova_check(config->root);
    zova_check(key);
    cJSON* item = cJSON_GetObjectItemCaseSensitive(config->section, key);
    return (item && is_type(item)) ? item : nullptr;
}

void store(JsonConfig* config, const char* key, cJSON* item) {
    zova_check(config);
    zova_check(config->root);
    zova_check(key);
    // Deleting first keeps one entry per key, since cJSON_AddItemToObject appends without looking
    // for an existing name; a replaced key therefore moves to the end of the object.
    cJSON_DeleteItemFromObjectCaseSensitive(config->section, key);
    // From here the section owns item.
    cJSON_AddItemToObject(config->section, key, item);
    // Set on every store, even when the new value equals the old one.
    config->write_pending = true;
}

// One typed read: the value of a key of the right JSON type; otherwise the default, when
// there is one, which is also stored in the object (making it pending).
template <typename Value, typename Default>
JsonConfigStatus read_typed(
    JsonConfig* config, const char* key, Value* value, const Default* default_value,
    cJSON_bool (*is_type)(const cJSON*), void (*take)(const cJSON*, Value*),
    cJSON* (*make)(Default)) {
    zova_check(value);
    if(cJSON* item = lookup(config, key, is_type)) {
        take(item, value);
        return JsonConfigStatusOk;
    }
    if(default_value) {
        cJSON* item = make(*default_value);
        store(config, key, item);
        // take reads the item that now sits in the section, so value matches what free will write.
        take(item, value);
    }
    // Missing is returned whether or not a default was used; without one, value keeps whatever the
    // caller put there.
    return JsonConfigStatusMissing;
}

}  // namespace


// Every other call expects a handle that json_config_open has filled.
JsonConfig* json_config_alloc(void) {
    return static_cast<JsonConfig*>(zova_malloc(sizeof(JsonConfig)));
}

JsonConfigStatus json_config_open(JsonConfig* config, const char* path) {
    return open_config(config, path, true);
}

// Writes only a handle that was opened with a usable file and has changes; in every case the
// object, the path copy and the handle are released, so the handle is unusable afterwards.
JsonConfigStatus json_config_free(JsonConfig* config) {
    zova_check(config);
    JsonConfigStatus status = JsonConfigStatusOk;
    if(config->file_path && config->write_pending && config->writable) {
        Storage* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
        const std::string main_path = config->file_path;
        const std::string tmp_path = main_path + JSON_CONFIG_TMP_SUFFIX;
        // cJSON_Print gives the indented form, e.g. {"k": 2} becomes "{\n\t\"k\":\t2\n}"; a null
        // result means printing failed.
        char* text = cJSON_Print(config->root);
        // FSE_INTERNAL stands for a failed print or write, neither of which reports a storage
        // error of its own.
        FS_Error error = FSE_INTERNAL;
        if(text && write_file(storage, tmp_path.c_str(), text)) {
            error = replace_with_tmp(storage, main_path, tmp_path);
        } else {
            // No partial tmp file is left after a failed print or write, and "<path>" is not
            // touched.
            storage_simply_remove(storage, tmp_path.c_str());
        }
        if(error != FSE_OK) {
            ZOVA_LOG_E(TAG, "Cannot write %s: %s", config->file_path, filesystem_api_error_get_desc(error));
            status = JsonConfigStatusError;
        }
        if(text) cJSON_free(text);
        zova_record_close(RECORD_STORAGE);
    }
    if(config->root) cJSON_Delete(config->root);
    zova_free(config->file_path);
    zova_free(config);
    return status;
}

// A null key gives Ok with the top level selected.
JsonConfigStatus json_config_select_section(JsonConfig* config, const char* key) {
    zova_check(config);
    zova_check(config->root);
    if(!key) {
        config->section = config->root;
        return JsonConfigStatusOk;
    }
    // The key is looked up in root, not in the current section, so sections nest only one level
    // deep.
    cJSON* item = cJSON_GetObjectItemCaseSensitive(config->root, key);
    if(cJSON_IsObject(item)) {
        config->section = item;
        return JsonConfigStatusOk;
    }
    // The section is reset to root first, so store replaces a non-object value at the top level:
    // "flat": 3 becomes "flat": {}. The store also sets pending, so an empty new section is still
    // written on free.
    config->section = config->root;
    item = cJSON_CreateObject();
    store(config, key, item);
    config->section = item;
    return JsonConfigStatusMissing;
}

void json_config_delete(JsonConfig* config, const char* key) {
    zova_check(config);
    zova_check(config->root);
    zova_check(key);
    cJSON_DeleteItemFromObjectCaseSensitive(config->section, key);
    // Marked pending even when the key was absent.
    config->write_pending = true;
}

JsonConfigStatus json_config_read_int(JsonConfig* config, const char* key, int32_t* value, const int32_t* default_value) {
    return read_typed<int32_t, int32_t>(
        config, key, value, default_value, cJSON_IsNumber,
        [](const cJSON* item, int32_t* out) { *out = item->valueint; },
        [](int32_t v) { return cJSON_CreateNumber(v); });
}

JsonConfigStatus json_config_read_number(JsonConfig* config, const char* key, float* value, const float* default_value) {
    return read_typed<float, float>(
        config, key, value, default_value, cJSON_IsNumber,
        [](const cJSON* item, float* out) { *out = static_cast<float>(item->valuedouble); },
        [](float v) { return cJSON_CreateNumber(v); });
}

JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value, const bool* default_value) {
    return read_typed<bool, bool>(
        config, key, value, default_value, cJSON_IsBool,
        [](const cJSON* item, bool* out) { *out = cJSON_IsTrue(item); },
        [](bool v) { return cJSON_CreateBool(v); });
}

JsonConfigStatus json_config_read_str(JsonConfig* config, const char* key, ZovaString* value, const char* default_value) {
    return read_typed<ZovaString, const char*>(
        config, key, value, default_value ? &default_value : nullptr, cJSON_IsString,
        [](const cJSON* item, ZovaString* out) { zova_string_set_str(out, item->valuestring); },
        [](const char* v) { return cJSON_CreateString(v); });
}

void json_config_write_int(JsonConfig* config, const char* key, int32_t value) {
    store(config, key, cJSON_CreateNumber(value));
}

void json_config_write_number(JsonConfig* config, const char* key, float value) {
    store(config, key, cJSON_CreateNumber(value));
}

void json_config_write_bool(JsonConfig* config, const char* key, bool value) {
    store(config, key, cJSON_CreateBool(value));
}

void json_config_write_str(JsonConfig* config, const char* key, const char* value) {
    // A null value stops here instead of being stored.
    zova_check(value);
    store(config, key, cJSON_CreateString(value));
}

namespace {

// Opens `path` without creating anything, reads one key and frees (which writes back a
// default that an existing file lacked). A failed open still fills in the default.
template <typename Value, typename Default, typename Read>
JsonConfigStatus read_single(const char* path, const char* key, Value* value, Default default_value, Read read) {
    JsonConfig* config = json_config_alloc();
    // With create false nothing is made on storage: no folder, no empty file, no tmp clean-up or
    // recovery.
    JsonConfigStatus status = open_config(config, path, false);
    // Runs even after a failed open, because the empty root still gives the default.
    JsonConfigStatus key_status = read(config, key, value, default_value);
    // The open status wins unless it was Ok, so a missing file reports Missing although the
    // default was read, and a read error stays Error.
    if(status == JsonConfigStatusOk) status = key_status;
    JsonConfigStatus free_status = json_config_free(config);
    // An error while writing the default back outranks every other status.
    return free_status == JsonConfigStatusError ? free_status : status;
}

template <typename Value, typename Write>
JsonConfigStatus write_single(const char* path, const char* key, Value value, Write write) {
    JsonConfig* config = json_config_alloc();
    JsonConfigStatus status = json_config_open(config, path);
    // After a failed open the write is skipped; free then has nothing writable and returns Ok, so
    // only the open status carries the error.
    if(status != JsonConfigStatusError) write(config, key, value);
    JsonConfigStatus free_status = json_config_free(config);
    if(status == JsonConfigStatusError || free_status == JsonConfigStatusError) return JsonConfigStatusError;
    // Missing from the open, meaning a new file, still counts as success because the key has now
    // been written.
    return JsonConfigStatusOk;
}

}  // namespace

JsonConfigStatus json_config_read_single_int(const char* path, const char* key, int32_t* value, const int32_t* default_value) {
    return read_single(path, key, value, default_value, json_config_read_int);
}

JsonConfigStatus json_config_read_single_number(const char* path, const char* key, float* value, const float* default_value) {
    return read_single(path, key, value, default_value, json_config_read_number);
}

JsonConfigStatus json_config_read_single_str(const char* path, const char* key, ZovaString* value, const char* default_value) {
    return read_single(path, key, value, default_value, json_config_read_str);
}

JsonConfigStatus json_config_write_single_int(const char* path, const char* key, int32_t value) {
    return write_single(path, key, value, json_config_write_int);
}

JsonConfigStatus json_config_write_single_number(const char* path, const char* key, float value) {
    return write_single(path, key, value, json_config_write_number);
}

JsonConfigStatus json_config_write_single_str(const char* path, const char* key, const char* value) {
    return write_single(path, key, value, json_config_write_str);
}
