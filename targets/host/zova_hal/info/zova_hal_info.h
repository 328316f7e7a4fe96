// Device information as key and value pairs ("device_info", the BLE device information).
#pragma once

// Called once per pair. `key` is built from parts joined with the separator given to
// zova_hal_info_get ("u5" "hardware" "uid" with "_" gives "u5_hardware_uid"); `last` marks the
// final pair. Both texts live only for the call.
typedef void (*ZovaHalInfoCallback)(const char* key, const char* value, bool last, void* context);

// Reports every pair: the chip's unique id, the hardware target, the BLE address, and the
// firmware's version, target, commit, dirty flag, branch, build date and origin.
void zova_hal_info_get(ZovaHalInfoCallback callback, char separator, void* context);
