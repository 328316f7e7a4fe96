// CRC-32 as used by zlib and IEEE 802.3 (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/storage/storage.h"

// Progress of crc32_calc_file in percent (0-100).
typedef void (*Crc32CalcProgressCallback)(uint8_t progress, void* context);

// Continues a CRC over `size` bytes. The value goes in and comes out in its final (inverted)
// form, so chained calls starting from 0 give the CRC of the whole sequence.
uint32_t crc32_calc_buffer(uint32_t crc, const void* data, size_t size);

// CRC of a whole open file: rewinds it and reads it in 512-byte pieces. When a callback is
// given it gets the percentage read after every full piece. A read error ends the
// calculation early; storage_file_get_error(file) tells.
uint32_t crc32_calc_file(File* file, Crc32CalcProgressCallback progress_callback, void* context);
