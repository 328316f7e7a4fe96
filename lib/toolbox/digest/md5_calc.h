// MD5 digests of files.
#pragma once

#include <cstdint>

#include "services/storage/storage.h"
#include "zova/core/string/string.h"

#define MD5_CALC_SIZE 16

// MD5 of the file at `path`, read through `file` (a closed handle, left closed). Returns
// false when the file cannot be opened or a read fails; *file_error (when not null) gets the
// storage error of the attempt.
bool md5_calc_file(File* file, const char* path, uint8_t output[MD5_CALC_SIZE], FS_Error* file_error);

// As md5_calc_file, with the digest as lowercase hexadecimal text in `output` (32
// characters; emptied on failure).
bool md5_string_calc_file(File* file, const char* path, ZovaString* output, FS_Error* file_error);
