// SHA-256 digests of files.
#pragma once

#include <cstdint>

#include "services/storage/storage.h"
#include "zova/core/string/string.h"

#define SHA256_CALC_SIZE 32

// SHA-256 of the file at `path`, read through `file` (a closed handle, left closed). Returns
// false when the file cannot be opened or a read fails; *file_error (when not null) gets the
// storage error of the attempt.
bool sha256_calc_file(File* file, const char* path, uint8_t output[SHA256_CALC_SIZE], FS_Error* file_error);

// As sha256_calc_file, with the digest as lowercase hexadecimal text in `output` (64
// characters; emptied on failure).
bool sha256_string_calc_file(File* file, const char* path, ZovaString* output, FS_Error* file_error);
