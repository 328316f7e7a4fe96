/*
 * Derives the device identity from a 32-byte seed kept in the state folder, making and storing a
 * random one when none is there. The first 12 seed bytes become the uid text and the next 6 the
 * BLE address. The getters need zova_hal_version_init to have run first.
 */
#include "zova_hal/version/zova_hal_version.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "zova/core/check.h"
#include "zova_hal/options/zova_hal_options.h"
#include "zova_hal/random/zova_hal_random.h"

#define IDENTITY_FILE_NAME "identity.bin"
#define IDENTITY_SEED_BYTES 32u

namespace {

struct Identity {
    bool loaded = false;
    char uid_str[ZOVA_HAL_VERSION_UID_BYTES * 2 + 1] = {};
    uint8_t ble_mac[ZOVA_HAL_VERSION_BLE_MAC_BYTES] = {};
};

Identity identity;

}  // namespace

void zova_hal_version_init(void) {
    std::array<uint8_t, IDENTITY_SEED_BYTES> seed;
    std::string data;
    // A stored file of any other size is treated as missing and replaced with a new seed.
    if(zova_hal_state_read(IDENTITY_FILE_NAME, &data) && data.size() == seed.size()) {
        std::memcpy(seed.data(), data.data(), seed.size());
    } else {
        // A new device. Without a stored seed it would change its identity on every start.
        zova_hal_random_fill_buf(seed.data(), seed.size());
        zova_check(zova_hal_state_write(IDENTITY_FILE_NAME, seed.data(), seed.size()));
    }

    for(size_t i = 0; i < ZOVA_HAL_VERSION_UID_BYTES; i++) {
        // Each byte becomes two hex digits. The terminator written at i*2+2 is overwritten by the
        // next byte, and the last one ends the string at index 24.
        snprintf(&identity.uid_str[i * 2], 3, "%02X", seed[i]);
    }
    std::memcpy(identity.ble_mac, &seed[ZOVA_HAL_VERSION_UID_BYTES], sizeof(identity.ble_mac));
    // Clears bit 0 (unicast) and sets bit 1 (locally administered); for example, 0xFF becomes
    // 0xFE.
    identity.ble_mac[0] = static_cast<uint8_t>((identity.ble_mac[0] & 0xFCu) | 0x02u);
    identity.loaded = true;
}

const Version* zova_hal_version_get_firmware_version(void) {
    return version_get();
}

uint8_t zova_hal_version_get_hw_target(void) {
    return ZOVA_HAL_VERSION_HW_TARGET;
}

const char* zova_hal_version_get_uid_str(void) {
    zova_check(identity.loaded);
    return identity.uid_str;
}

const uint8_t* zova_hal_version_get_ble_mac(void) {
    zova_check(identity.loaded);
    return identity.ble_mac;
}
