// A tiny DHCP server for the USB network: a fixed pool of addresses handed out to the host
// computer by hardware address. Leases never expire on the device; a host that asks again gets
// its own entry back, because its previous binding is freed first.
#pragma once

#include <cstddef>
#include <cstdint>

#define DHSERV_MESSAGE_SIZE 516u  // the BOOTP layout, 4-byte aligned

// The interface the server answers on: its address and netmask.
typedef struct {
    uint8_t ip[4];
    uint8_t netmask[4];
} dhserv_netif_t;

typedef struct {
    uint8_t mac[6];   // all zero: free
    uint8_t addr[4];
    uint32_t lease;   // seconds
} dhcp_entry_t;

typedef struct {
    dhserv_netif_t* netif;
    uint8_t router[4];   // 0.0.0.0: none
    uint16_t port;       // 67 on the device
    uint8_t dns[4];      // 0.0.0.0: none
    const char* domain;  // null: none
    int num_entry;
    dhcp_entry_t* entries;
} dhcp_config_t;

// The message buffer: BOOTP fields, the magic cookie and the options.
typedef struct {
    uint8_t dp_op;
    uint8_t dp_htype;
    uint8_t dp_hlen;
    uint8_t dp_hops;
    uint8_t dp_xid[4];
    uint8_t dp_secs[2];
    uint8_t dp_flags[2];
    uint8_t dp_ciaddr[4];
    uint8_t dp_yiaddr[4];
    uint8_t dp_siaddr[4];
    uint8_t dp_giaddr[4];
    uint8_t dp_chaddr[16];
    uint8_t dp_legacy[192];
    uint8_t dp_magic[4];
    uint8_t dp_options[275];
    uint8_t dp_pad;
} DHCP_TYPE;
static_assert(sizeof(DHCP_TYPE) == DHSERV_MESSAGE_SIZE, "DHCP message layout");

// Starts answering with `config` (kept by reference). Returns 0, or -1 for an unusable
// configuration. On the host the USB link carries no frames: requests reach the server only
// through dhserv_process.
int dhserv_init(dhcp_config_t* config);
void dhserv_free(void);

// Handles one request of `len` bytes (at most DHSERV_MESSAGE_SIZE are looked at). Returns the
// answer's length (DHSERV_MESSAGE_SIZE, to be broadcast to the client's port) with the answer
// in `reply`, or 0 when there is none.
size_t dhserv_process(const uint8_t* request, size_t len, uint8_t reply[DHSERV_MESSAGE_SIZE]);
