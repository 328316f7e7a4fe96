/*
 * Computes the reflected CRC-32 four bits at a time from a 16-entry table built at compile time.
 * The buffer function takes and returns the finished (inverted) value, so calls chain. The file
 * function rewinds the file, feeds 512-byte pieces through the buffer function and reports
 * progress.
 */
#include "toolbox/crc32/crc32_calc.h"

#include <array>

#include "zova/core/check.h"

namespace {

// Size of each file read, and also the step at which progress is reported.
constexpr size_t CRC32_FILE_PIECE = 512;

// CRC of each 4-bit value: the table for a nibble-at-a-time update.
constexpr std::array<uint32_t, 16> crc32_nibble_table = [] {
    std::array<uint32_t, 16> table{};
    for(uint32_t n = 0; n < 16; n++) {
        uint32_t c = n;
        for(int bit = 0; bit < 4; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}();

} // namespace

uint32_t crc32_calc_buffer(uint32_t crc, const void* data, size_t size) {
    zova_check(data || size == 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Undoes the final inversion of the incoming value; the initial 0 becomes the usual all-ones
    // start.
    crc = ~crc;
    for(size_t i = 0; i < size; i++) {
        // Low nibble first, then the high one, matching the bit order of a reflected CRC.
        crc = crc32_nibble_table[(crc ^ bytes[i]) & 0x0F] ^ (crc >> 4);
        crc = crc32_nibble_table[(crc ^ (bytes[i] >> 4)) & 0x0F] ^ (crc >> 4);
    }
    return ~crc;
}

uint32_t crc32_calc_file(File* file, Crc32CalcProgressCallback progress_callback, void* context) {
    zova_check(file);
    zova_check(storage_file_is_open(file));

    uint32_t crc = 0;
    // A failed rewind returns 0, the same value as the CRC of an empty file.
    if(!storage_file_seek(file, 0, true)) return crc;
    const uint64_t size = storage_file_size(file);

    std::array<uint8_t, CRC32_FILE_PIECE> piece;
    uint64_t position = 0;
    while(true) {
        size_t read = storage_file_read(file, piece.data(), piece.size());
        if(read == 0) break;
        crc = crc32_calc_buffer(crc, piece.data(), read);
        position += read;
        // Only after a read that returned data, so an empty file never divides by zero.
        if(progress_callback && position % CRC32_FILE_PIECE == 0 && size > 0) {
            // Capped so the callback never sees more than 100. For 1024 bytes the reports are
            // 512*100/1024 = 50, then 100.
            uint64_t percent = position * 100 / size;
            progress_callback(static_cast<uint8_t>(percent > 100 ? 100 : percent), context);
        }
        // A short read marks the end of the file. After an error the CRC over the data read so far
        // is returned.
        if(read < piece.size() || storage_file_get_error(file) != FSE_OK) break;
    }
    return crc;
}
