/*
 * Answers DHCP Discover and Request messages from a fixed table of address entries. An entry's mac
 * field records which client holds it, and an all-zero mac marks the entry free. dhserv_init keeps
 * a pointer to the caller's config, which must stay valid until dhserv_free. dhserv_process copies
 * the request, reads its message type and rewrites the copy into the reply. A Discover is offered
 * an entry without binding it; only a Request binds the client's MAC to the address it asks for.
 */
#include "network/dhserver/dhserver.h"

#include <cstring>

namespace {

// Values of option 53, the message type; any type other than Discover and Request gets no answer.
enum : uint8_t {
    DhcpDiscover = 1,
    DhcpOffer = 2,
    DhcpRequest = 3,
    DhcpAck = 5,
};

dhcp_config_t* g_config = nullptr;

// The DHCP magic cookie, written into every reply.
const uint8_t magic_cookie[4] = {0x63, 0x82, 0x53, 0x63};

// The option `code` of the message: its value and length, or null.
const uint8_t* find_option(const DHCP_TYPE* message, uint8_t code, uint8_t* length) {
    const uint8_t* p = message->dp_options;
    const uint8_t* end = message->dp_options + sizeof(message->dp_options);
    while(p < end) {
        if(*p == 255) break;
        if(*p == 0) {
            p++;
            continue;
        }
        // Stops at an option whose length byte or value would run past the options array.
        if(p + 1 >= end || p + 2 + p[1] > end) break;
        if(*p == code) {
            *length = p[1];
            return p + 2;
        }
        p += 2 + p[1];
    }
    return nullptr;
}

bool is_zero(const uint8_t* bytes, size_t n) {
    for(size_t i = 0; i < n; i++) {
        if(bytes[i] != 0) return false;
    }
    return true;
}

dhcp_entry_t* entry_by_mac(const uint8_t* mac) {
    for(int i = 0; i < g_config->num_entry; i++) {
        if(memcmp(g_config->entries[i].mac, mac, 6) == 0) return &g_config->entries[i];
    }
    return nullptr;
}

dhcp_entry_t* entry_free() {
    for(int i = 0; i < g_config->num_entry; i++) {
        if(is_zero(g_config->entries[i].mac, 6)) return &g_config->entries[i];
    }
    return nullptr;
}

dhcp_entry_t* entry_by_addr(const uint8_t* addr) {
    for(int i = 0; i < g_config->num_entry; i++) {
        if(memcmp(g_config->entries[i].addr, addr, 4) == 0) return &g_config->entries[i];
    }
    return nullptr;
}

// Fresh options of an answer, in their fixed order.
void fill_options(DHCP_TYPE* message, uint8_t type, const dhcp_entry_t* entry) {
    memset(message->dp_options, 0, sizeof(message->dp_options));
    uint8_t* p = message->dp_options;
    auto put = [&p](uint8_t code, const void* value, uint8_t length) {
        *p++ = code;
        *p++ = length;
        memcpy(p, value, length);
        p += length;
    };
    put(53, &type, 1);
    put(54, g_config->netif->ip, 4);
    const uint8_t lease[4] = {static_cast<uint8_t>(entry->lease >> 24), static_cast<uint8_t>(entry->lease >> 16),
                              static_cast<uint8_t>(entry->lease >> 8), static_cast<uint8_t>(entry->lease)};
    put(51, lease, 4);
    put(1, g_config->netif->netmask, 4);
    if(!is_zero(g_config->router, 4)) put(3, g_config->router, 4);
    if(g_config->domain) {
        size_t length = strlen(g_config->domain);
        if(length > 64) length = 64;
        put(15, g_config->domain, static_cast<uint8_t>(length));
    }
    if(!is_zero(g_config->dns, 4)) put(6, g_config->dns, 4);
    *p = 255;
}

void answer(DHCP_TYPE* message, uint8_t type, const dhcp_entry_t* entry) {
    // op 2 marks a reply. Header fields that are not set here stay as copied from the request, so
    // the reply echoes them.
    message->dp_op = 2;
    memset(message->dp_secs, 0, 2);
    memset(message->dp_flags, 0, 2);
    memcpy(message->dp_yiaddr, entry->addr, 4);
    memcpy(message->dp_magic, magic_cookie, 4);
    fill_options(message, type, entry);
}

}  // namespace

int dhserv_init(dhcp_config_t* config) {
    if(config == nullptr || config->netif == nullptr || config->num_entry <= 0 || config->entries == nullptr) {
        return -1;
    }
    g_config = config;
    return 0;
}

void dhserv_free(void) {
    g_config = nullptr;
}

size_t dhserv_process(const uint8_t* request, size_t len, uint8_t reply[DHSERV_MESSAGE_SIZE]) {
    if(g_config == nullptr || request == nullptr) return 0;
    DHCP_TYPE message;
    memset(&message, 0, sizeof(message));
    // A short request is zero-padded and a long one is truncated to the message struct.
    memcpy(&message, request, len < sizeof(message) ? len : sizeof(message));
    uint8_t length = 0;
    const uint8_t* type = find_option(&message, 53, &length);
    if(type == nullptr || length < 1) return 0;
    const uint8_t* mac = message.dp_chaddr;

    if(*type == DhcpDiscover) {
        dhcp_entry_t* entry = entry_by_mac(mac);
        // The client's own entry is offered first, else the first free one. Nothing is bound yet,
        // so the same free entry may be offered to several clients.
        if(entry == nullptr) entry = entry_free();
        if(entry == nullptr) return 0;
        answer(&message, DhcpOffer, entry);
    } else if(*type == DhcpRequest) {
        const uint8_t* wanted = find_option(&message, 50, &length);
        if(wanted == nullptr || length != 4) return 0;
        uint8_t addr[4];
        memcpy(addr, wanted, 4);
        // Any entry this MAC already held is released first, so a client asking again for its own
        // address finds it free. The release also stands when the requested address is then
        // refused.
        if(dhcp_entry_t* previous = entry_by_mac(mac)) memset(previous->mac, 0, 6);
        dhcp_entry_t* entry = entry_by_addr(addr);
        if(entry == nullptr || !is_zero(entry->mac, 6)) return 0;
        answer(&message, DhcpAck, entry);
        memcpy(message.dp_yiaddr, addr, 4);
        memcpy(entry->mac, mac, 6);
    } else {
        return 0;
    }
    memcpy(reply, &message, sizeof(message));
    // A reply is always the full message struct, whatever the request's length.
    return sizeof(message);
}
