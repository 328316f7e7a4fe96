// Build and device identity. The device identity (the chip's unique id and the BLE address)
// derives on the host from a random seed kept in the file "identity.bin" of the state folder,
// made on first start: one state folder is one device.
#pragma once

#include <cstdint>

#include "version/version.h"

// Hardware target number of this board.
#define ZOVA_HAL_VERSION_HW_TARGET 1u

#define ZOVA_HAL_VERSION_UID_BYTES 12u
#define ZOVA_HAL_VERSION_BLE_MAC_BYTES 6u

// Loads or makes the identity seed. Part of zova_hal_init_early().
void zova_hal_version_init(void);

// The build version record of the running image.
const Version* zova_hal_version_get_firmware_version(void);

uint8_t zova_hal_version_get_hw_target(void);

// The unique id as upper-case hexadecimal text (24 characters).
const char* zova_hal_version_get_uid_str(void);

// The BLE address, 6 bytes, most significant (first written) byte first; locally administered
// and unicast.
const uint8_t* zova_hal_version_get_ble_mac(void);
