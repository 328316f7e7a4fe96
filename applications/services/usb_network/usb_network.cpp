/*
 * Runs the USB network service: it reads the interface settings from a JSON file on storage, sets
 * up a host-side interface with a DHCP server over an address pool, and publishes the result as a
 * record. settings_read fills the module-wide g_settings, starting from defaults;
 * usb_network_setup then derives the interface address, netmask and DHCP leases from it. The
 * settings getters read the same g_settings, so they reflect the file only after usb_srv has run
 * settings_read.
 */
#include "services/usb_network/usb_network.h"

#include <cJSON.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "network/mg/mg.h"
#include "services/network/network.h"
#include "services/storage/storage.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/options/zova_hal_options.h"
#include "zova_hal/version/zova_hal_version.h"

#define TAG "UsbNet"
#define TAG_CFG "UsbNetCfg"

namespace {

// Zero-initialised until usb_srv fills it through settings_read.
UsbNetworkSettings g_settings = {};

bool parse_ip(const char* text, UsbNetworkIp* ip) {
    unsigned a, b, c, d;
    char tail;
    if(sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if(a > 255 || b > 255 || c > 255 || d > 255) return false;
    *ip = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    return true;
}

void settings_read(UsbNetworkSettings* settings) {
    // Defaults are set first, so a missing, empty, oversized or unparsable file, or a field the
    // parser skips, leaves the default value in place.
    usb_network_settings_defaults(settings);
    auto* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    if(storage_file_open(file, USB_NETWORK_SETTINGS_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        uint64_t size = storage_file_size(file);
        if(size == 0) {
            ZOVA_LOG_W(TAG_CFG, "Settings file size is 0");
        } else if(size > 4096) {
            ZOVA_LOG_W(TAG_CFG, "Failed to read settings file");
        } else {
            std::string text(static_cast<size_t>(size), '\0');
            if(storage_file_read(file, text.data(), text.size()) != text.size()) {
                ZOVA_LOG_W(TAG_CFG, "Failed to read settings file");
            } else if(!usb_network_settings_parse(text.data(), text.size(), settings)) {
                ZOVA_LOG_W(TAG_CFG, "Failed to parse settings file");
            }
        }
    }
    storage_file_free(file);
    zova_record_close(RECORD_STORAGE);
    const UsbNetworkIp& ip = settings->address.ip;
    const UsbNetworkIp& mask = settings->address.netmask;
    ZOVA_LOG_D(TAG_CFG, "Hostname: %s", settings->hostname);
    ZOVA_LOG_D(TAG_CFG, "IP: %d.%d.%d.%d", ip.a, ip.b, ip.c, ip.d);
    ZOVA_LOG_D(TAG_CFG, "Netmask: %d.%d.%d.%d", mask.a, mask.b, mask.c, mask.d);
}

// The interface's address on the host: the simulator's option, or 127.b.c.d.
void host_address(const UsbNetworkSettings* settings, uint8_t out[4]) {
    UsbNetworkIp ip = settings->address.ip;
    const std::string& option = zova_hal_options_get()->usb_address;
    UsbNetworkIp chosen = {127, ip.b, ip.c, ip.d};
    if(!option.empty()) parse_ip(option.c_str(), &chosen);
    out[0] = chosen.a;
    out[1] = chosen.b;
    out[2] = chosen.c;
    out[3] = chosen.d;
}

void usb_network_setup(UsbNetwork* usb, const UsbNetworkSettings* settings) {
    host_address(settings, usb->netif_data.ip);
    const UsbNetworkIp& mask = settings->address.netmask;
    const uint8_t netmask[4] = {mask.a, mask.b, mask.c, mask.d};
    memcpy(usb->netif_data.netmask, netmask, 4);
    usb->netif = &usb->netif_data;

    uint8_t pool[USB_NETWORK_POOL_SIZE][4];
    // The pool takes the interface's own first three bytes, so leases stay in its /24 and never
    // reuse its last byte.
    usb_network_pool_addresses(usb->netif_data.ip, pool);
    for(size_t i = 0; i < USB_NETWORK_POOL_SIZE; i++) {
        memcpy(usb->dhcp_entries[i].addr, pool[i], 4);
        memset(usb->dhcp_entries[i].mac, 0, 6);
        // MACs are zeroed, so every entry starts unbound.
        usb->dhcp_entries[i].lease = USB_NETWORK_LEASE_S;
    }
    usb->dhcp_config.netif = usb->netif;
    usb->dhcp_config.port = 67;
    usb->dhcp_config.domain = "usb";
    usb->dhcp_config.num_entry = USB_NETWORK_POOL_SIZE;
    usb->dhcp_config.entries = usb->dhcp_entries;
    while(dhserv_init(&usb->dhcp_config) != 0) zova_thread_yield();
    // The address is registered with the web server's host interfaces only after DHCP is up.
    mg_host_interface_add(usb->netif_data.ip);
    ZOVA_LOG_I(TAG, "USB network on %u.%u.%u.%u", usb->netif_data.ip[0], usb->netif_data.ip[1],
               usb->netif_data.ip[2], usb->netif_data.ip[3]);
}

}  // namespace

void usb_network_settings_defaults(UsbNetworkSettings* settings) {
    memset(settings, 0, sizeof(*settings));
    strcpy(settings->hostname, USB_NETWORK_HOSTNAME_DEFAULT);
    settings->address.ip = {10, 0, 4, 20};
    settings->address.netmask = {255, 255, 255, 0};
    settings->address.gateway = {0, 0, 0, 0};
}

// Returns false only when the JSON itself does not parse, before any field changes; otherwise each
// field is applied on its own and a bad one is skipped, so a file with none of these keys still
// returns true.
bool usb_network_settings_parse(const char* text, size_t length, UsbNetworkSettings* settings) {
    cJSON* root = cJSON_ParseWithLength(text, length);
    if(root == nullptr) return false;
    const cJSON* hostname = cJSON_GetObjectItemCaseSensitive(root, "hostname");
    if(cJSON_IsString(hostname) && hostname->valuestring[0] != '\0' &&
       strlen(hostname->valuestring) <= USB_NETWORK_HOSTNAME_MAX) {
        strcpy(settings->hostname, hostname->valuestring);
    }
    UsbNetworkIp ip;
    const cJSON* address = cJSON_GetObjectItemCaseSensitive(root, "ip");
    if(cJSON_IsString(address) && parse_ip(address->valuestring, &ip)) settings->address.ip = ip;
    const cJSON* netmask = cJSON_GetObjectItemCaseSensitive(root, "netmask");
    if(cJSON_IsString(netmask) && parse_ip(netmask->valuestring, &ip)) settings->address.netmask = ip;
    cJSON_Delete(root);
    return true;
}

void usb_network_pool_addresses(const uint8_t ip[4], uint8_t pool[USB_NETWORK_POOL_SIZE][4]) {
    // n counts up from the interface's last byte, wrapping at 256 and skipping 0 and the
    // interface's own byte: for .20 the pool is .21, .22, …; for .254 it is .255, then .1, .2.
    uint8_t n = ip[3];
    for(size_t i = 0; i < USB_NETWORK_POOL_SIZE; i++) {
        do {
            n = static_cast<uint8_t>(n + 1);
        } while(n == 0 || n == ip[3]);
        pool[i][0] = ip[0];
        pool[i][1] = ip[1];
        pool[i][2] = ip[2];
        pool[i][3] = n;
    }
}

bool usb_network_is_dhcp_addr(UsbNetwork* usb_network, const uint8_t addr[4]) {
    zova_check(usb_network);
    // Compares all four bytes against every pool entry, whether or not it is leased.
    for(const dhcp_entry_t& entry : usb_network->dhcp_entries) {
        if(memcmp(entry.addr, addr, 4) == 0) return true;
    }
    return false;
}

void usb_network_settings_get_address(UsbNetworkAddress* address) {
    *address = g_settings.address;
}

const char* usb_network_settings_get_hostname(void) {
    return g_settings.hostname;
}

void usb_network_settings_get_mac_address(uint8_t mac[6]) {
    // The interface MAC is the device's BLE MAC.
    memcpy(mac, zova_hal_version_get_ble_mac(), 6);
}

int32_t usb_srv(void* context) {
    (void)context;
    // Settings are read before setup, and the record is created only after setup, so clients that
    // open RECORD_USB_NETWORK get a configured interface; the network record is opened first and
    // stays open for the life of the thread.
    settings_read(&g_settings);
    zova_record_open(RECORD_NETWORK);
    auto* usb = static_cast<UsbNetwork*>(zova_malloc(sizeof(UsbNetwork)));
    usb_network_setup(usb, &g_settings);
    zova_record_create(RECORD_USB_NETWORK, usb);
    // On the device the USB stack's task runs here for ever; on the host the link carries no
    // frames, so the thread only waits.
    for(;;) zova_thread_flags_wait(1, 0, ZovaWaitForever);
}
