/*
 * Checks the settings parser and the DHCP pool arithmetic through the header's functions alone:
 * each settings case starts from the defaults, parses one JSON text and compares the fields in
 * dotted form, and each pool is copied into a zero-filled UsbNetwork so the membership check can
 * be run against it.
 */
#include "services/usb_network/usb_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Dotted-decimal text of an address, so a failing case prints readably; std::to_string keeps each
// uint8_t a number instead of a character.
std::string dotted(const UsbNetworkIp& ip) {
    return std::to_string(ip.a) + "." + std::to_string(ip.b) + "." + std::to_string(ip.c) + "." + std::to_string(ip.d);
}

TEST(UsbNetworkSettingsTest, ValidKeysApplyAndOthersKeepTheirDefaults) {
    struct Case {
        const char* json;
        bool parses;
        const char* hostname;
        const char* ip;
        const char* netmask;
    } cases[] = {
        {"{}", true, "vivevav", "10.0.4.20", "255.255.255.0"},
        {R"({"hostname":"desk","ip":"192.168.7.1","netmask":"255.255.0.0"})", true, "desk", "192.168.7.1", "255.255.0.0"},
        {R"({"ip":"192.168.7.256","netmask":"1.2.3"})", true, "vivevav", "10.0.4.20", "255.255.255.0"},
        {R"({"ip":"1.2.3.4x","hostname":""})", true, "vivevav", "10.0.4.20", "255.255.255.0"},
        {R"({"ip":7,"hostname":["a"]})", true, "vivevav", "10.0.4.20", "255.255.255.0"},
        {R"({"hostname":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", true, "vivevav", "10.0.4.20", "255.255.255.0"},
        {"{\"ip\":", false, "vivevav", "10.0.4.20", "255.255.255.0"},
    };
    for(const Case& c : cases) {
        UsbNetworkSettings settings;
        usb_network_settings_defaults(&settings);
        EXPECT_EQ(usb_network_settings_parse(c.json, strlen(c.json), &settings), c.parses) << c.json;
        EXPECT_STREQ(settings.hostname, c.hostname) << c.json;
        EXPECT_EQ(dotted(settings.address.ip), c.ip) << c.json;
        EXPECT_EQ(dotted(settings.address.netmask), c.netmask) << c.json;
        EXPECT_EQ(dotted(settings.address.gateway), "0.0.0.0");
    }
}

// Wrap example: after 253 come 254 and 255, then 256 wraps to 0, which is skipped, giving 1; after
// 255 the first step already gives 0, so the pool is 1, 2, 3.
TEST(UsbNetworkPoolTest, ThreeAddressesAfterTheDeviceSkippingZero) {
    struct Case {
        uint8_t ip[4];
        uint8_t last[3];
    } cases[] = {
        {{10, 0, 4, 20}, {21, 22, 23}},
        {{192, 168, 7, 1}, {2, 3, 4}},
        {{10, 0, 4, 253}, {254, 255, 1}},
        {{10, 0, 4, 255}, {1, 2, 3}},
        {{10, 0, 4, 0}, {1, 2, 3}},
    };
    for(const Case& c : cases) {
        uint8_t pool[USB_NETWORK_POOL_SIZE][4];
        usb_network_pool_addresses(c.ip, pool);
        UsbNetwork usb = {};
        for(size_t i = 0; i < USB_NETWORK_POOL_SIZE; i++) {
            // Only the last octet moves; the first three are those of the device address.
            EXPECT_EQ(memcmp(pool[i], c.ip, 3), 0);
            EXPECT_EQ(pool[i][3], c.last[i]) << int(c.ip[3]) << " #" << i;
            memcpy(usb.dhcp_entries[i].addr, pool[i], 4);
        }
        // The membership check reads only dhcp_entries' addresses, so the last pool address must
        // match and the device's own address must not.
        EXPECT_TRUE(usb_network_is_dhcp_addr(&usb, pool[2]));
        EXPECT_FALSE(usb_network_is_dhcp_addr(&usb, c.ip));
    }
}

}  // namespace
