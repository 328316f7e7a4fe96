/*
 * The reading loop shared by the digest modules. It opens the path on the caller's handle, hands
 * 512-byte pieces to the update function and closes the handle again before returning. A read
 * error ends the loop with false.
 */
#include "toolbox/digest/digest_file_i.h"

#include <array>

#include "zova/core/check.h"

namespace {
constexpr size_t DIGEST_FILE_PIECE = 512;
}

bool digest_file_read(
    File* file,
    const char* path,
    FS_Error* file_error,
    const std::function<void(const uint8_t* data, size_t size)>& update) {
    zova_check(file);
    zova_check(path);

    bool result = storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if(result) {
        std::array<uint8_t, DIGEST_FILE_PIECE> piece;
        while(true) {
            size_t read = storage_file_read(file, piece.data(), piece.size());
            // The error is checked before the count, so bytes from a failing read never reach
            // update.
            if(storage_file_get_error(file) != FSE_OK) {
                result = false;
                break;
            }
            if(read == 0) break;
            update(piece.data(), read);
        }
    }
    // After a failed open this holds that open's error, such as FSE_NOT_EXIST for a missing file.
    if(file_error) *file_error = storage_file_get_error(file);
    storage_file_close(file);
    return result;
}

void digest_to_hex(const uint8_t* digest, size_t size, ZovaString* output) {
    zova_check(output);
    zova_string_reset(output);
    // Two characters per byte: 16 bytes give 32 characters, 32 bytes give 64.
    for(size_t i = 0; i < size; i++) zova_string_cat_printf(output, "%02x", digest[i]);
}
