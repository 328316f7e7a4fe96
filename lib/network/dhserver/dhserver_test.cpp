#include "network/dhserver/dhserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class DhservTest : public ::testing::Test {
protected:
    void SetUp() override {
        for(int i = 0; i < 3; i++) {
            // Zeroing the entry also zeroes its mac, which marks the entry free.
            entries_[i] = {};
            uint8_t addr[4] = {10, 0, 4, static_cast<uint8_t>(21 + i)};
            memcpy(entries_[i].addr, addr, 4);
            // 86400 seconds is 0x00015180, the four lease bytes expected in the offer.
            entries_[i].lease = 86400;
        }
        config_.netif = &netif_;
        config_.port = 67;
        config_.domain = "usb";
        config_.num_entry = 3;
        config_.entries = entries_;
        ASSERT_EQ(dhserv_init(&config_), 0);
    }
    void TearDown() override { dhserv_free(); }

    // A client's message: BOOTP request with the magic cookie and the given options.
    static std::vector<uint8_t> message(uint8_t mac_last, std::vector<uint8_t> options) {
        // The 236 BOOTP bytes plus the 4-byte cookie at offset 236; chaddr starts at offset 28 as
        // in DHCP_TYPE.
        std::vector<uint8_t> m(240, 0);
        m[0] = 1;
        m[1] = 1;
        m[2] = 6;
        m[4] = 0xAB;  // xid
        m[8] = 0x12;  // secs
        m[10] = 0x80; // broadcast flag
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, mac_last};
        memcpy(&m[28], mac, 6);
        const uint8_t cookie[4] = {0x63, 0x82, 0x53, 0x63};
        memcpy(&m[236], cookie, 4);
        m.reserve(m.size() + options.size() + 1);
        for(uint8_t b : options) m.push_back(b);
        m.push_back(255);
        return m;
    }
    // Option 53 with value 1 is DISCOVER and value 3 is REQUEST; option 50 carries the requested
    // address 10.0.4.last_byte.
    static std::vector<uint8_t> discover(uint8_t mac_last) { return message(mac_last, {53, 1, 1}); }
    static std::vector<uint8_t> request(uint8_t mac_last, uint8_t last_byte) {
        return message(mac_last, {53, 1, 3, 50, 4, 10, 0, 4, last_byte});
    }
    size_t process(const std::vector<uint8_t>& m) { return dhserv_process(m.data(), m.size(), reply_); }
    // yiaddr sits at offset 16, so its last byte is the host part of the offered address.
    uint8_t yiaddr_last() const { return reply_[16 + 3]; }

    dhserv_netif_t netif_ = {{10, 0, 4, 20}, {255, 255, 255, 0}};
    dhcp_entry_t entries_[3];
    dhcp_config_t config_ = {};
    uint8_t reply_[DHSERV_MESSAGE_SIZE];
};

TEST_F(DhservTest, OfferCarriesTheAddressAndTheOptionsInTheirOrder) {
    ASSERT_EQ(process(discover(1)), DHSERV_MESSAGE_SIZE);
    const uint8_t head[] = {2, 1, 6, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 4, 21};
    EXPECT_EQ(memcmp(reply_, head, sizeof(head)), 0);
    // OFFER, the server identifier (the interface address), the lease, the netmask and the
    // unterminated domain follow one another. No router or DNS option appears, because the
    // configuration leaves both at 0.0.0.0.
    const uint8_t tail[] = {0x63, 0x82, 0x53, 0x63,
                            53, 1, 2,
                            54, 4, 10, 0, 4, 20,
                            51, 4, 0x00, 0x01, 0x51, 0x80,
                            1, 4, 255, 255, 255, 0,
                            15, 3, 'u', 's', 'b',
                            255};
    EXPECT_EQ(memcmp(reply_ + 236, tail, sizeof(tail)), 0);
    for(size_t i = 236 + sizeof(tail); i < DHSERV_MESSAGE_SIZE; i++) ASSERT_EQ(reply_[i], 0) << i;
    // An offer binds nothing: the pool is unchanged.
    EXPECT_EQ(process(discover(2)), DHSERV_MESSAGE_SIZE);
    EXPECT_EQ(yiaddr_last(), 21);
}

TEST_F(DhservTest, ThreeHostsGetTheirAddressesAndAFourthGetsNone) {
    for(uint8_t host = 1; host <= 3; host++) {
        ASSERT_EQ(process(discover(host)), DHSERV_MESSAGE_SIZE);
        uint8_t offered = yiaddr_last();
        EXPECT_EQ(offered, 20 + host);
        ASSERT_EQ(process(request(host, offered)), DHSERV_MESSAGE_SIZE);
        // Offset 242 is the value byte of the first option, the message type; 5 means ACK.
        EXPECT_EQ(reply_[236 + 6], 5);  // ACK
        EXPECT_EQ(yiaddr_last(), offered);
    }
    // With all three entries bound, an unknown hardware address gets no offer.
    EXPECT_EQ(process(discover(4)), 0u);
    // A bound host is offered its own entry again, and a renewal is acknowledged.
    ASSERT_EQ(process(discover(2)), DHSERV_MESSAGE_SIZE);
    EXPECT_EQ(yiaddr_last(), 22);
    EXPECT_EQ(process(request(2, 22)), DHSERV_MESSAGE_SIZE);
    // Another host's address is not handed over.
    EXPECT_EQ(process(request(4, 23)), 0u);
    EXPECT_EQ(process(request(3, 23)), DHSERV_MESSAGE_SIZE);
}

TEST_F(DhservTest, MessagesWithoutWhatTheyNeedGetNoAnswer) {
    EXPECT_EQ(process(message(1, {})), 0u);                          // no type
    EXPECT_EQ(process(message(1, {53, 1, 7})), 0u);                  // release: ignored
    EXPECT_EQ(process(message(1, {53, 1, 3})), 0u);                  // request without an address
    EXPECT_EQ(process(message(1, {53, 1, 3, 50, 3, 10, 0, 4})), 0u);  // address of the wrong length
    EXPECT_EQ(process(request(1, 99)), 0u);                          // outside the pool
    // The length byte 200 points past the end of the message.
    EXPECT_EQ(process(message(1, {53, 200})), 0u);                   // option running off the end
    std::vector<uint8_t> truncated = discover(1);
    truncated.resize(100);
    // A message of 100 bytes is shorter than the fixed 240-byte header.
    EXPECT_EQ(process(truncated), 0u);
    std::vector<uint8_t> oversized = discover(1);
    oversized.resize(2000, 0xEE);
    // Only the first 516 bytes are looked at, and the options with their end marker lie within
    // them, so the request is answered.
    EXPECT_EQ(process(oversized), DHSERV_MESSAGE_SIZE);
    dhserv_free();
    EXPECT_EQ(process(discover(1)), 0u);
    dhcp_config_t empty = {};
    EXPECT_EQ(dhserv_init(&empty), -1);
}

}  // namespace
