/*
 * SHA-256 of a file through mbedtls, built like the MD5 module. The context is started, fed by
 * digest_file_read's pieces through a lambda, finished only after a complete read and freed in
 * every case. The string variant writes 64 hex characters or empties the text on failure.
 */
#include "toolbox/digest/sha256_calc.h"

#include <mbedtls/sha256.h>

#include "toolbox/digest/digest_file_i.h"
#include "zova/core/check.h"

bool sha256_calc_file(File* file, const char* path, uint8_t output[SHA256_CALC_SIZE], FS_Error* file_error) {
    zova_check(output);
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    // The 0 selects SHA-256; a nonzero flag would make mbedtls compute SHA-224.
    mbedtls_sha256_starts_ret(&context, 0);
    bool result = digest_file_read(file, path, file_error, [&](const uint8_t* data, size_t size) {
        mbedtls_sha256_update_ret(&context, data, size);
    });
    // On failure `output` is never written.
    if(result) mbedtls_sha256_finish_ret(&context, output);
    mbedtls_sha256_free(&context);
    return result;
}

bool sha256_string_calc_file(File* file, const char* path, ZovaString* output, FS_Error* file_error) {
    zova_check(output);
    uint8_t digest[SHA256_CALC_SIZE];
    bool result = sha256_calc_file(file, path, digest, file_error);
    if(result) {
        digest_to_hex(digest, sizeof(digest), output);
    } else {
        zova_string_reset(output);
    }
    return result;
}
