// The link against the simulated coprocessor on the stepped clock: frames both ways, the
// handshake, and recovery from everything a misbehaving peer can do.
#include <cstring>

#include "services/intercom/intercom_fixture.h"
#include "zova_hal/coprocessor_reset/zova_hal_coprocessor_reset.h"

namespace {

// The bytes of the text, without the terminating NUL: "hello" is 5 bytes.
std::vector<uint8_t> text_bytes(const char* text) {
    return {text, text + strlen(text)};
}

// A frame as the wire carries it, with a checksum that matches its header and data.
std::vector<uint8_t> wire_frame(uint8_t channel, uint16_t size, uint8_t fill) {
    IntercomFrame frame;
    // The fill also covers the data bytes past `size` and the checksum field before it is set.
    memset(&frame, fill, sizeof(frame));
    frame.channel = channel;
    frame.data_size = size;
    // Capping the covered length at 1019, as intercom_frame_get_checksum does, lets a frame
    // claiming size 1020 still carry a matching checksum, so only its size makes it bad.
    frame.check = intercom_crc16(&frame, 3u + (size < INTERCOM_FRAME_DATA_MAX ? size : INTERCOM_FRAME_DATA_MAX));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    return {bytes, bytes + sizeof(frame)};
}

// Host and chip must give the same value in every case, or frames checked on either end would
// disagree; the empty input yields the initial value 0.
TEST(IntercomChecksum, MatchesTheCheckValuesInBothForms) {
    struct Case {
        const char* text;
        uint16_t crc;
    } cases[] = {{"123456789", 0xEF6F}, {"abc", 0x28DB}, {"", 0x0000}};
    for(const Case& c : cases) {
        std::vector<uint8_t> bytes = text_bytes(c.text);
        EXPECT_EQ(intercom_crc16(bytes.data(), bytes.size()), c.crc) << c.text;
        EXPECT_EQ(coprocessor_crc16(bytes.data(), bytes.size()), c.crc) << c.text;
    }
}

// With data_size 12, flipping data[12] or the last data byte leaves the CRC unchanged, while
// flipping data[11] or raising data_size to 13 changes it.
TEST(IntercomChecksum, CoversHeaderAndMeaningfulBytesOnly) {
    IntercomFrame frame;
    memset(&frame, 0x11, sizeof(frame));
    frame.channel = 3;
    frame.data_size = 12;
    uint16_t check = intercom_frame_get_checksum(&frame);
    frame.data[12] ^= 0xFF;  // past data_size: carries no meaning
    frame.data[INTERCOM_FRAME_DATA_MAX - 1] ^= 0xFF;
    EXPECT_EQ(intercom_frame_get_checksum(&frame), check);
    frame.data[11] ^= 0x01;
    EXPECT_NE(intercom_frame_get_checksum(&frame), check);
    frame.data[11] ^= 0x01;
    frame.data_size = 13;
    EXPECT_NE(intercom_frame_get_checksum(&frame), check);
}

TEST_F(IntercomTest, HandshakeRunsBeforeAnythingIsSent) {
    coprocessor_start();
    start_link(false);
    // A sender that cannot wait for the handshake and its quiet time gets nothing through; one
    // that can is served once the link is up.
    const uint32_t begin = now();
    // 50 ms is shorter than the handshake plus its 100 ms quiet, so nothing is handed to the link.
    EXPECT_EQ(send(IntercomChannelCli, text_bytes("early"), 50), 0u);
    listen_peer(CoprocessorChannelCli);
    EXPECT_EQ(send(IntercomChannelCli, text_bytes("hello"), 1000), 5u);
    const uint32_t sent_at = now();
    ASSERT_TRUE(wait_until([this] { return peer_received().size() == 1; }, 100));
    EXPECT_EQ(peer_received()[0].bytes, text_bytes("hello"));
    // The handshake takes a tick or two, then 100 ms of quiet.
    EXPECT_GE(sent_at - begin, 100u);
    EXPECT_LE(sent_at - begin, 110u);
    EXPECT_EQ(sync_changes(), "1");
    EXPECT_EQ(stats().syncs, 1u);
    EXPECT_EQ(stats().sync_failures, 0u);
    EXPECT_EQ(coprocessor_get_stats().handshakes, 1u);
    EXPECT_NE(log_text().find("Link synchronised"), std::string::npos);
}

TEST_F(IntercomTest, InitialSyncRetriesUntilThePeerAnswers) {
    coprocessor_set_silent(true);
    start_link(false);
    // With the peer silent, 3000 ms allows at least one failed attempt, after which the 500 ms
    // retry starts another.
    kernel_clock_advance(3000);
    EXPECT_FALSE(intercom_is_in_sync(intercom_));
    EXPECT_NE(log_text().find("[E][IntercomSrv] \x1b[0mInitial sync failed, retrying in 500 ms"),
              std::string::npos)
        << log_text();
    EXPECT_GE(stats().sync_failures, 1u);
    coprocessor_set_silent(false);
    ASSERT_TRUE(wait_until([this] { return link_up(); }, 5000));
    EXPECT_EQ(sync_changes(), "1");
}

TEST_F(IntercomTest, MessagesAreCutIntoFramesAndCrossBothWays) {
    start_link();
    listen(IntercomChannelWifi);
    listen_peer(CoprocessorChannelWifi);
    struct Case {
        size_t size;
        std::vector<size_t> pieces;
    } cases[] = {{1, {1}}, {1019, {1019}}, {1020, {1019, 1}}, {2500, {1019, 1019, 462}}};
    size_t expected_peer = 0;
    for(const Case& c : cases) {
        std::vector<uint8_t> message = pattern(c.size, static_cast<uint8_t>(c.size));
        EXPECT_EQ(send(IntercomChannelWifi, message, 1000), c.size);
        // A running total, since peer_received accumulates: 1, 2, 4, then 7 frames, which is the
        // channel_sent count checked at the end.
        expected_peer += c.pieces.size();
        ASSERT_TRUE(wait_until([&] { return peer_received().size() == expected_peer; }, 100)) << c.size;
        std::vector<uint8_t> joined;
        std::vector<Message> got = peer_received();
        for(size_t i = 0; i < c.pieces.size(); i++) {
            const Message& piece = got[expected_peer - c.pieces.size() + i];
            EXPECT_EQ(piece.bytes.size(), c.pieces[i]) << c.size;
            joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
        }
        EXPECT_EQ(joined, message);
    }
    // The other way: one message per frame, as long as the channel's protocol keeps them short.
    for(size_t size : {size_t{1}, size_t{4}, size_t{1019}}) {
        // Toward the firmware there is no reassembly: each coprocessor_send of up to 1019 bytes
        // arrives as one callback.
        ASSERT_TRUE(coprocessor_send(CoprocessorChannelWifi, pattern(size, 3).data(), size));
    }
    ASSERT_TRUE(wait_until([this] { return firmware_received().size() == 3; }, 100));
    EXPECT_EQ(firmware_received()[2].bytes, pattern(1019, 3));
    EXPECT_EQ(stats().channel_received[IntercomChannelWifi], 3u);
    EXPECT_EQ(stats().channel_sent[IntercomChannelWifi], 7u);
    EXPECT_EQ(stats().frames_corrupted, 0u);
}

TEST_F(IntercomTest, FramesNobodyListensToAreDroppedQuietly) {
    start_link();
    listen(IntercomChannelBle);
    // Channel 20 is past IntercomChannelMax, but the checksum is valid, so the frame is dropped
    // rather than counted as corrupted.
    std::vector<uint8_t> unknown_channel = wire_frame(20, 5, 0x33);
    ASSERT_TRUE(coprocessor_send_raw(unknown_channel.data(), unknown_channel.size()));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelMatter, "x", 1));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelBle, "ok", 2));
    ASSERT_TRUE(wait_until([this] { return firmware_received().size() == 1; }, 100));
    // One for channel 20 and one for Matter, which has no listener; only Matter has a per-channel
    // slot to count in.
    EXPECT_EQ(stats().frames_dropped, 2u);
    EXPECT_EQ(stats().channel_dropped[IntercomChannelMatter], 1u);
    EXPECT_EQ(stats().frames_corrupted, 0u);
    EXPECT_EQ(sync_changes(), "1");
}

// Whatever breaks the frame boundary, the link finds it again and nothing still queued is lost.
TEST_F(IntercomTest, BadFramesResynchroniseTheLink) {
    start_link();
    listen(IntercomChannelCli);
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;  // sent before the message
        bool corrupt;              // or a message with a spoilt checksum (lost: no retransmission)
    } cases[] = {
        {"checksum", {}, true},
        {"size 1020 with a matching checksum", wire_frame(IntercomChannelCli, 1020, 0x44), false},
        {"short frame", pattern(600, 9), false},
        {"long frame", [] {
             std::vector<uint8_t> bytes = wire_frame(IntercomChannelBle, 10, 0x21);
             std::vector<uint8_t> tail = pattern(300, 1);
             bytes.insert(bytes.end(), tail.begin(), tail.end());
             return bytes;
         }(), false},
    };
    // Starts at 1 for the handshake done by start_link; each case must add exactly one more.
    uint32_t syncs = 1;
    size_t delivered = 0;
    for(const Case& c : cases) {
        if(c.corrupt) {
            coprocessor_corrupt_next_frame();
            ASSERT_TRUE(coprocessor_send(CoprocessorChannelCli, "lost", 4));
        }
        if(!c.raw.empty()) {
            ASSERT_TRUE(coprocessor_send_raw(c.raw.data(), c.raw.size()));
        }
        std::vector<uint8_t> message = text_bytes(c.name);
        ASSERT_TRUE(coprocessor_send(CoprocessorChannelCli, message.data(), message.size()));
        syncs++;
        ASSERT_TRUE(wait_until([&] { return stats().syncs == syncs && link_up(); }, 5000))
            << c.name << " syncs " << stats().syncs << " corrupted " << stats().frames_corrupted;
        // The message behind the bad frame, cut off by the handshake, goes again afterwards.
        ASSERT_TRUE(wait_until([&] { return firmware_received().size() == delivered + 1; }, 500)) << c.name;
        EXPECT_EQ(firmware_received()[delivered].bytes, message) << c.name;
        delivered++;
    }
    EXPECT_EQ(stats().frames_corrupted, 4u);
    // The initial "1", then a lost and regained sync ("01") for each of the four cases.
    EXPECT_EQ(sync_changes(), "101010101");
    EXPECT_EQ(errors(), std::vector<std::string>(4, "Corrupted frame received"));
    EXPECT_NE(log_text().find("chan : "), std::string::npos);
    // Still alive both ways.
    listen_peer(CoprocessorChannelCli);
    EXPECT_EQ(send(IntercomChannelCli, text_bytes("after"), 100), 5u);
    ASSERT_TRUE(wait_until([this] { return peer_received().size() == 1; }, 100));
}

TEST_F(IntercomTest, ASilentPeerStallsTheLinkUntilItComesBack) {
    start_link();
    listen_peer(CoprocessorChannelStatusLights);
    coprocessor_set_silent(true);
    const std::vector<uint8_t> lights = pattern(12, 1);
    // The frame is handed over, but the peer holds it back: after a second the link gives up
    // on it and tries to synchronise again, again and again.
    EXPECT_EQ(send(IntercomChannelStatusLights, lights, 100), 12u);
    const uint32_t start = now();
    // Later senders wait at most their own time, even an unlimited one.
    EXPECT_EQ(send(IntercomChannelStatusLights, lights, 300), 0u);
    EXPECT_EQ(send(IntercomChannelStatusLights, lights, ZovaWaitForever), 0u);
    // The 300 ms sender waits its own 300 ms, and the unlimited one is cut to
    // INTERCOM_TX_TIMEOUT_MAX_MS, 10000 ms, so together they take exactly 10300 ms.
    EXPECT_EQ(now() - start, 300u + INTERCOM_TX_TIMEOUT_MAX_MS);
    EXPECT_EQ(stats().tx_timeouts, 1u);
    EXPECT_GE(stats().sync_failures, 3u);
    EXPECT_EQ(sync_changes(), "10");  // lost once, however often it fails
    // First the one-second transmit watchdog, then the failed handshake the link starts in
    // response.
    EXPECT_EQ(errors()[0], "Other side has died");
    EXPECT_EQ(errors()[1], "Externally requested sync failed");

    coprocessor_set_silent(false);
    ASSERT_TRUE(wait_until([this] { return link_up(); }, 5000));
    EXPECT_EQ(sync_changes(), "101");
    EXPECT_EQ(send(IntercomChannelStatusLights, lights, 100), 12u);
    uint8_t got[12];
    ASSERT_TRUE(wait_until([&] { return coprocessor_status_lights_get(got); }, 100));
    EXPECT_EQ(std::vector<uint8_t>(got, got + 12), lights);
}

TEST_F(IntercomTest, ThePeerAsksForTheHandshakeOrRestarts) {
    start_link();
    listen(IntercomChannelCli);
    // A sync requested by the chip adds one handshake, and resetting the chip adds another when it
    // boots and asks again, giving syncs 2 and then 3.
    coprocessor_request_sync();
    ASSERT_TRUE(wait_until([this] { return stats().syncs == 2 && link_up(); }, 3000));
    // A reset of the chip: it boots and asks again.
    run([] { zova_hal_power_reset_917(false); });
    ASSERT_TRUE(wait_until([this] { return stats().syncs == 3 && link_up(); }, 3000));
    EXPECT_EQ(coprocessor_get_stats().boots, 2u);
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelCli, "hi", 2));
    ASSERT_TRUE(wait_until([this] { return firmware_received().size() == 1; }, 100));
    EXPECT_EQ(stats().frames_corrupted, 0u);
    // Handshakes that the peer asks for and that succeed publish no error.
    EXPECT_TRUE(errors().empty());
}

TEST_F(IntercomTest, WithErrorHandlingOffABadFrameIsLoggedAndSkipped) {
    start_link();
    listen(IntercomChannelCli);
    intercom_error_handling_disable(intercom_);
    coprocessor_corrupt_next_frame();
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelCli, "bad", 3));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelCli, "good", 4));
    ASSERT_TRUE(wait_until([this] { return firmware_received().size() == 1; }, 100));
    EXPECT_EQ(firmware_received()[0].bytes, text_bytes("good"));
    // The 1 is IntercomErrorFraming; with error handling disabled the link neither re-synchronises
    // nor publishes, so syncs stays at 1.
    EXPECT_NE(log_text().find("Intercom error in disabled state: 1"), std::string::npos);
    EXPECT_EQ(stats().syncs, 1u);
    EXPECT_EQ(sync_changes(), "1");
    intercom_error_handling_enable(intercom_);
}

// A null buffer, a zero size and a channel of IntercomChannelMax each fail a zova_check and end
// the process.
TEST_F(IntercomTest, MisuseIsFatal) {
    start_link();
    uint8_t byte = 0;
    EXPECT_DEATH(run([&] { intercom_tx(intercom_, IntercomChannelCli, nullptr, 1, 10); }), "zova_check failed");
    EXPECT_DEATH(run([&] { intercom_tx(intercom_, IntercomChannelCli, &byte, 0, 10); }), "zova_check failed");
    EXPECT_DEATH(run([&] { intercom_set_rx_callback(intercom_, IntercomChannelMax, nullptr, nullptr); }),
                 "zova_check failed");
}

}  // namespace
