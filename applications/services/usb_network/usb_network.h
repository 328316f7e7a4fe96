// The USB network: to a host computer the device is a USB Ethernet adapter with a tiny DHCP
// server. On the host the interface is a loopback address: the simulator's option, or 127.b.c.d
// for the configured a.b.c.d; its DHCP pool is the three addresses after it, so a client that
// binds one of them as its source address is a USB client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/dhserver/dhserver.h"

#define RECORD_USB_NETWORK "usb_network"
#define USB_NETWORK_SETTINGS_PATH "/ext/data/settings/usb_network_settings.json"
#define USB_NETWORK_HOSTNAME_DEFAULT "vivevav"
#define USB_NETWORK_HOSTNAME_MAX 32u
#define USB_NETWORK_POOL_SIZE 3u
#define USB_NETWORK_LEASE_S 86400u

typedef struct {
    uint8_t a, b, c, d;
} UsbNetworkIp;

typedef struct {
    UsbNetworkIp ip;       // default 10.0.4.20
    UsbNetworkIp netmask;  // default 255.255.255.0
    UsbNetworkIp gateway;  // 0.0.0.0, not configurable
} UsbNetworkAddress;

typedef struct {
    char hostname[USB_NETWORK_HOSTNAME_MAX + 1];
    UsbNetworkAddress address;
} UsbNetworkSettings;

typedef struct {
    dhserv_netif_t netif_data;  // the interface: its (host) address and netmask
    dhserv_netif_t* netif;      // &netif_data once added
    dhcp_config_t dhcp_config;
    dhcp_entry_t dhcp_entries[USB_NETWORK_POOL_SIZE];
} UsbNetwork;

// Service thread "USBSrv".
int32_t usb_srv(void* context);

// Whether addr is one of the DHCP pool's addresses.
bool usb_network_is_dhcp_addr(UsbNetwork* usb_network, const uint8_t addr[4]);

// Defaults, then the keys of `text` that are present and valid. Returns false when the text
// does not parse (the defaults stay).
void usb_network_settings_defaults(UsbNetworkSettings* settings);
bool usb_network_settings_parse(const char* text, size_t length, UsbNetworkSettings* settings);

// The settings read at the service's start.
void usb_network_settings_get_address(UsbNetworkAddress* address);
const char* usb_network_settings_get_hostname(void);
// The device's Bluetooth MAC address.
void usb_network_settings_get_mac_address(uint8_t mac[6]);

// The pool after `ip`: d+1, d+2, d+3, skipping d itself and 0 (the byte wraps at 256).
void usb_network_pool_addresses(const uint8_t ip[4], uint8_t pool[USB_NETWORK_POOL_SIZE][4]);
