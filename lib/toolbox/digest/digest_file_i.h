// Shared file reading for the digest modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "services/storage/storage.h"
#include "zova/core/string/string.h"

// Opens `path` for reading (existing only) on `file`, feeds its content to `update` in
// 512-byte pieces and closes the file again. Returns true when the whole file was read;
// *file_error (when not null) gets the file's storage error before the close.
bool digest_file_read(
    File* file,
    const char* path,
    FS_Error* file_error,
    const std::function<void(const uint8_t* data, size_t size)>& update);

// Writes `size` bytes as lowercase hexadecimal text into `output` (replacing its content).
void digest_to_hex(const uint8_t* digest, size_t size, ZovaString* output);
