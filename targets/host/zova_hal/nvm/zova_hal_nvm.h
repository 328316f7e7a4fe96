// Non-volatile area: a few flags and the boot mode kept across resets (battery-backed
// registers on the device; the file "nvm.bin" of the state folder on the host).
//
// The area carries a validity marker and a layout version; at early start an area whose
// marker or version does not match is reset to its defaults. Every change is written through
// and read back; a mismatch is fatal.
#pragma once

#include <cstdint>

typedef enum {
    ZovaHalNvmFlagDebug = 0,
    ZovaHalNvmFlagDetailedFilename = 1,
    ZovaHalNvmFlagStorageFormatInternal = 2,
    ZovaHalNvmFlagCount,
} ZovaHalNvmFlag;

typedef enum {
    ZovaHalNvmBootModeNormal = 0,
    ZovaHalNvmBootModeUpdate = 1,
} ZovaHalNvmBootMode;

// Loads the area; resets it when the marker or the version does not match. Part of
// zova_hal_init_early().
void zova_hal_nvm_init(void);

// Restores the defaults: all flags clear, boot mode Normal, marker and version 1.
void zova_hal_nvm_reset(void);

bool zova_hal_nvm_is_flag_set(ZovaHalNvmFlag flag);
void zova_hal_nvm_set_flag(ZovaHalNvmFlag flag);
void zova_hal_nvm_reset_flag(ZovaHalNvmFlag flag);

ZovaHalNvmBootMode zova_hal_nvm_get_boot_mode(void);
void zova_hal_nvm_set_boot_mode(ZovaHalNvmBootMode mode);
