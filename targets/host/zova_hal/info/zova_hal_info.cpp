/*
 * Reports device information by walking a fixed table. Each row holds a key split into parts and a
 * function that formats the value, from the firmware Version or from the version module's hardware
 * getters. zova_hal_info_get joins each row's parts with the caller's separator and passes the
 * key, value and last flag to the callback, in table order.
 */
#include "zova_hal/info/zova_hal_info.h"

#include <cstdio>
#include <string>

#include "version/version.h"
#include "zova/core/check.h"
#include "zova_hal/version/zova_hal_version.h"

namespace {

// One reported pair: the key's parts (null-terminated list) and how to read the value.
struct InfoRow {
    // Slots left out in a row's initializer are null. The longest keys fill all four slots, so the
    // join loop may end without meeting a null.
    const char* parts[4];
    std::string (*value)(const Version* version);
};

std::string info_ble_mac(const Version*) {
    const uint8_t* mac = zova_hal_version_get_ble_mac();
    // Six two-digit hex bytes, five colons and the terminator: 12 + 5 + 1 = 18.
    char text[18];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    // Copied into a std::string on return, so the stack buffer may go away.
    return text;
}

const InfoRow info_rows[] = {
    {{"u5", "hardware", "uid"}, [](const Version*) { return std::string(zova_hal_version_get_uid_str()); }},
    {{"u5", "hardware", "target"},
     [](const Version*) { return std::to_string(zova_hal_version_get_hw_target()); }},
    {{"u5", "hardware", "ble_mac"}, info_ble_mac},
    {{"u5", "firmware", "version"}, [](const Version* v) { return std::string(version_get_version(v)); }},
    {{"u5", "firmware", "target"}, [](const Version* v) { return std::to_string(version_get_target(v)); }},
    {{"u5", "firmware", "commit"}, [](const Version* v) { return std::string(version_get_githash(v)); }},
    {{"u5", "firmware", "commit", "dirty"},
     [](const Version* v) { return std::string(version_get_dirty_flag(v) ? "true" : "false"); }},
    {{"u5", "firmware", "branch"}, [](const Version* v) { return std::string(version_get_gitbranch(v)); }},
    {{"u5", "firmware", "build", "date"},
     [](const Version* v) { return std::string(version_get_builddate(v)); }},
    {{"u5", "firmware", "origin"},
     [](const Version* v) { return std::string(version_get_firmware_origin(v)); }},
};

}  // namespace

void zova_hal_info_get(ZovaHalInfoCallback callback, char separator, void* context) {
    zova_check(callback);
    const Version* version = zova_hal_version_get_firmware_version();
    const size_t count = sizeof(info_rows) / sizeof(info_rows[0]);
    for(size_t i = 0; i < count; i++) {
        std::string key;
        for(const char* part : info_rows[i].parts) {
            if(!part) break;
            if(!key.empty()) key += separator;
            key += part;
        }
        // The value string is a temporary that lives to the end of this statement, so its c_str()
        // stays valid during the callback. last is true only for the tenth of the ten rows.
        callback(key.c_str(), info_rows[i].value(version).c_str(), i + 1 == count, context);
    }
}
