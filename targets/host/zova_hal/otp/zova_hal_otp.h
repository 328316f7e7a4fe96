// One-time-programmable flash: 512 bytes, erased to 0xFF. Programming can only clear bits;
// a byte that would need a bit set again makes the whole write fail and leaves the area
// unchanged. On the host the area is the file "otp.bin" of the state folder.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZOVA_HAL_FLASH_OTP_BASE 0x0BFA0000u  // address of the first byte
#define ZOVA_HAL_FLASH_OTP_SIZE 512u

// Programs `length` bytes at `address` (inside the area). False when the range leaves the
// area, a byte would need a 0 -> 1 change, or the write fails.
bool zova_hal_flash_program_otp(uint32_t address, const void* data, size_t length);

// Reads `length` bytes at `address` (inside the area). False when the range leaves the area.
bool zova_hal_flash_read_otp(uint32_t address, void* data, size_t length);
