// JsonConfig: a small JSON settings file, one key per setting. Typed getters return the
// stored value or write the given default back into the file, so that a file always lists
// every setting its owner knows.
//
// The file is replaced as a whole and never rewritten in place: the new text goes to
// "<path>.tmp" first, then takes the place of "<path>". Opening recognises each state that an
// interrupted replacement can leave, so a power loss keeps either the old or the new file.
// A file that does not parse is kept aside as "<path>.corrupt" (or "<path>.corruptN") before
// the defaults are written.
#pragma once

#include <cstdint>

#include "zova/core/string/string.h"

typedef struct JsonConfig JsonConfig;

typedef enum {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,  // file or key absent (or file unreadable as JSON); default used
    JsonConfigStatusError = 2,
} JsonConfigStatus;

JsonConfig* json_config_alloc(void);

// Reads `path` (aliases "/data" and "/assets" resolve on the calling thread). A missing,
// empty or unparsable file gives an empty configuration that will be written on free
// (JsonConfigStatusMissing); an unusable path or a read failure gives JsonConfigStatusError.
// Opening a configuration twice crashes.
JsonConfigStatus json_config_open(JsonConfig* config, const char* path);

// Writes the file when anything changed (JsonConfigStatusError when that fails) and releases
// the configuration.
JsonConfigStatus json_config_free(JsonConfig* config);

// Directs the reads, writes and deletes that follow to the object under `key` of the top
// level, which is created (replacing a value of another type) when it is not there; a null
// `key` returns them to the top level. JsonConfigStatusMissing when the object was created.
JsonConfigStatus json_config_select_section(JsonConfig* config, const char* key);

// Removes `key`.
void json_config_delete(JsonConfig* config, const char* key);

// Reads `key`. When it is absent or of another JSON type, `default_value` (if not null) is
// stored under `key` and returned in `value`, and the status is JsonConfigStatusMissing;
// without a default `value` is left as it was.
JsonConfigStatus json_config_read_int(JsonConfig* config, const char* key, int32_t* value, const int32_t* default_value);
JsonConfigStatus json_config_read_number(JsonConfig* config, const char* key, float* value, const float* default_value);
JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value, const bool* default_value);
JsonConfigStatus json_config_read_str(JsonConfig* config, const char* key, ZovaString* value, const char* default_value);

// Stores `value` under `key` (replacing what was there).
void json_config_write_int(JsonConfig* config, const char* key, int32_t value);
void json_config_write_number(JsonConfig* config, const char* key, float value);
void json_config_write_bool(JsonConfig* config, const char* key, bool value);
void json_config_write_str(JsonConfig* config, const char* key, const char* value);

// One key of one file. A missing file (or folder) is never created by a read: the default is
// returned with JsonConfigStatusMissing and nothing is written. A default for a key that an
// existing file lacks is written back into that file.
JsonConfigStatus json_config_read_single_int(const char* path, const char* key, int32_t* value, const int32_t* default_value);
JsonConfigStatus json_config_read_single_number(const char* path, const char* key, float* value, const float* default_value);
JsonConfigStatus json_config_read_single_str(const char* path, const char* key, ZovaString* value, const char* default_value);

// Opens `path`, stores one key and writes the file.
JsonConfigStatus json_config_write_single_int(const char* path, const char* key, int32_t value);
JsonConfigStatus json_config_write_single_number(const char* path, const char* key, float value);
JsonConfigStatus json_config_write_single_str(const char* path, const char* key, const char* value);
