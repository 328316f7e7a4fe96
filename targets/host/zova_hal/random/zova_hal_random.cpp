/*
 * Fills buffers from getrandom, looping because it may return fewer bytes than asked;
 * zova_hal_random_get draws one word the same way.
 */
#include "zova_hal/random/zova_hal_random.h"

#include <sys/random.h>

#include <cerrno>

#include "zova/core/check.h"

void zova_hal_random_fill_buf(void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while(length > 0) {
        ssize_t got = getrandom(bytes, length, 0);
        if(got < 0) {
            // EINTR is retried; any other error is fatal.
            zova_check(errno == EINTR);  // the generator failed
            continue;
        }
        bytes += got;
        length -= static_cast<size_t>(got);
    }
}

uint32_t zova_hal_random_get(void) {
    uint32_t value;
    zova_hal_random_fill_buf(&value, sizeof(value));
    return value;
}
