/*
 * Models the one-time-programmable area as a 512-byte image in one state-folder file, loaded
 * afresh under one mutex for each read or program that passes the range checks. Programming checks
 * every byte first, and only then copies the new bytes and writes the whole image back, so a
 * refused write changes nothing.
 */
#include "zova_hal/otp/zova_hal_otp.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "zova_hal/options/zova_hal_options.h"

#define OTP_FILE_NAME "otp.bin"

namespace {

using OtpImage = std::array<uint8_t, ZOVA_HAL_FLASH_OTP_SIZE>;

std::mutex& otp_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The area as stored; an absent or damaged file reads as erased.
OtpImage otp_load() {
    OtpImage image;
    // The erased state is kept when the file is absent or not exactly the area's size.
    image.fill(0xFF);
    std::string data;
    if(zova_hal_state_read(OTP_FILE_NAME, &data) && data.size() == image.size()) {
        std::memcpy(image.data(), data.data(), image.size());
    }
    return image;
}

bool otp_range_valid(uint32_t address, size_t length) {
    if(address < ZOVA_HAL_FLASH_OTP_BASE) return false;
    size_t offset = address - ZOVA_HAL_FLASH_OTP_BASE;
    // Comparing length against the space left, rather than offset plus length, cannot overflow;
    // for example, offset 511 allows length 1 but not 2.
    return offset <= ZOVA_HAL_FLASH_OTP_SIZE && length <= ZOVA_HAL_FLASH_OTP_SIZE - offset;
}

}  // namespace

bool zova_hal_flash_program_otp(uint32_t address, const void* data, size_t length) {
    if(!otp_range_valid(address, length) || (length > 0 && data == nullptr)) return false;
    // A zero-length range inside the area succeeds without touching the file.
    if(length == 0) return true;
    std::lock_guard lock(otp_mutex());
    OtpImage image = otp_load();
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t offset = address - ZOVA_HAL_FLASH_OTP_BASE;
    for(size_t i = 0; i < length; i++) {
        // A bit set in the new byte but clear in the stored one would need a 0 to 1 change; for
        // example, stored 0x00 with new 0x01.
        if((bytes[i] & ~image[offset + i]) != 0) return false;  // would set a cleared bit
    }
    std::memcpy(image.data() + offset, bytes, length);
    return zova_hal_state_write(OTP_FILE_NAME, image.data(), image.size());
}

bool zova_hal_flash_read_otp(uint32_t address, void* data, size_t length) {
    if(!otp_range_valid(address, length) || (length > 0 && data == nullptr)) return false;
    if(length == 0) return true;
    std::lock_guard lock(otp_mutex());
    OtpImage image = otp_load();
    std::memcpy(data, image.data() + (address - ZOVA_HAL_FLASH_OTP_BASE), length);
    return true;
}
