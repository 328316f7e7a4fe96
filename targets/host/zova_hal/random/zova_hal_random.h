// Hardware random numbers; on the host the operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `buffer` with `length` random bytes.
void zova_hal_random_fill_buf(void* buffer, size_t length);

// One random 32-bit word.
uint32_t zova_hal_random_get(void);
