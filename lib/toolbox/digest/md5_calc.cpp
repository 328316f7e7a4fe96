/*
 * MD5 of a file through mbedtls. The context is started, fed by digest_file_read's pieces through
 * a lambda, finished only when the whole file was read, and freed in every case. The string
 * variant turns the 16 bytes into 32 hex characters, or empties the text on failure.
 */
#include "toolbox/digest/md5_calc.h"

#include <mbedtls/md5.h>

#include "toolbox/digest/digest_file_i.h"
#include "zova/core/check.h"

bool md5_calc_file(File* file, const char* path, uint8_t output[MD5_CALC_SIZE], FS_Error* file_error) {
    zova_check(output);
    mbedtls_md5_context context;
    mbedtls_md5_init(&context);
    mbedtls_md5_starts_ret(&context);
    bool result = digest_file_read(file, path, file_error, [&](const uint8_t* data, size_t size) {
        mbedtls_md5_update_ret(&context, data, size);
    });
    // On failure `output` is never written, so its contents mean nothing to the caller.
    if(result) mbedtls_md5_finish_ret(&context, output);
    mbedtls_md5_free(&context);
    return result;
}

bool md5_string_calc_file(File* file, const char* path, ZovaString* output, FS_Error* file_error) {
    zova_check(output);
    uint8_t digest[MD5_CALC_SIZE];
    // The raw digest goes to a local buffer, so `output` is changed only by the hex conversion or
    // the reset.
    bool result = md5_calc_file(file, path, digest, file_error);
    if(result) {
        digest_to_hex(digest, sizeof(digest), output);
    } else {
        zova_string_reset(output);
    }
    return result;
}
