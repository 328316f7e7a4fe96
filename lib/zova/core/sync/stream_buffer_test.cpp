/*
 * Tests the stream buffer wrapper: partial sends into a full buffer, reads of what is there,
 * tick-exact timeouts in both directions, a reader woken at the trigger level, the interrupt forms
 * and the checks that crash on misuse.
 */
#include "zova/core/sync/stream_buffer.h"

#include <cstring>

#include "testing/zova_fixture.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

using StreamBufferTest = ZovaTest;

TEST_F(StreamBufferTest, SendsWhatFitsAndReceivesWhatIsThere) {
    run([] {
        ZovaStreamBuffer* buffer = zova_stream_buffer_alloc(8, 1);
        EXPECT_EQ(zova_stream_buffer_spaces_available(buffer), 8u);
        EXPECT_EQ(zova_stream_buffer_send(buffer, "abcdef", 6, 0), 6u);
        // With 6 of 8 bytes used only 2 remain, so "gh" is written and "ijkl" is dropped.
        EXPECT_EQ(zova_stream_buffer_send(buffer, "ghijkl", 6, 0), 2u);  // as many as fit
        EXPECT_EQ(zova_stream_buffer_bytes_available(buffer), 8u);
        EXPECT_EQ(zova_stream_buffer_spaces_available(buffer), 0u);
        char data[16] = {};
        EXPECT_EQ(zova_stream_buffer_receive(buffer, data, 5, 0), 5u);
        // Asking for up to 16 bytes returns only the 3 left, so data holds "abcdefgh" followed by
        // the zeros it was initialised with.
        EXPECT_EQ(zova_stream_buffer_receive(buffer, data + 5, sizeof(data), 0), 3u);
        EXPECT_STREQ(data, "abcdefgh");
        EXPECT_EQ(zova_stream_buffer_send(buffer, "xyz", 3, 0), 3u);
        EXPECT_EQ(zova_stream_buffer_reset(buffer), ZovaStatusOk);
        EXPECT_EQ(zova_stream_buffer_bytes_available(buffer), 0u);
        zova_stream_buffer_free(buffer);
    });
}

TEST_F(StreamBufferTest, TimeoutsCountTicks) {
    run([] {
        ZovaStreamBuffer* buffer = zova_stream_buffer_alloc(4, 1);
        char data[4] = {};
        struct Case {
            bool send;  // into a full buffer; else receive from an empty one
            uint32_t timeout;
        };
        // Each case starts from an empty buffer: receives find it empty, and sends first fill all
        // 4 bytes. Every call must take exactly its timeout in ticks and move nothing.
        for(const Case& c : {Case{false, 0}, Case{false, 9}, Case{true, 0}, Case{true, 9}}) {
            if(c.send) zova_stream_buffer_send(buffer, "full", 4, 0);
            // Starts nonzero so the check below proves the call itself returned 0.
            size_t moved = 1;
            EXPECT_EQ(ticks_taken([&] {
                moved = c.send ? zova_stream_buffer_send(buffer, "z", 1, c.timeout)
                               : zova_stream_buffer_receive(buffer, data, sizeof(data), c.timeout);
            }),
                      c.timeout);
            EXPECT_EQ(moved, 0u) << (c.send ? "send" : "receive") << " timeout " << c.timeout;
            // Empties the buffer so the next case starts the same way.
            zova_stream_buffer_reset(buffer);
        }
        zova_stream_buffer_free(buffer);
    });
}

TEST_F(StreamBufferTest, ReaderWakesAtTheTriggerLevel) {
    ZovaStreamBuffer* buffer = nullptr;
    run([&] { buffer = zova_stream_buffer_alloc(16, 4); });
    size_t received = 0;
    Spawned* reader = spawn("reader", 17, [&] {
        char data[16];
        received = zova_stream_buffer_receive(buffer, data, sizeof(data), ZovaWaitForever);
    });
    run([&] {
        zova_stream_buffer_send(buffer, "abc", 3, 0);
        // 3 bytes are below the trigger of 4, so the reader, blocked with a forever wait, stays
        // blocked.
        EXPECT_FALSE(finished(reader));
        zova_stream_buffer_send(buffer, "d", 1, 0);
        // The fourth byte reaches the trigger; the test expects the reader to have finished, with
        // all 4 bytes, by the time send returns.
        EXPECT_TRUE(finished(reader));
    });
    EXPECT_EQ(received, 4u);
}

TEST_F(StreamBufferTest, InterruptFormsTakeNoTimeout) {
    ZovaStreamBuffer* buffer = nullptr;
    run([&] { buffer = zova_stream_buffer_alloc(8, 1); });
    char data[8] = {};
    {
        IsrScope isr;
        // A nonzero timeout from an interrupt writes nothing, as the zero count after it shows.
        EXPECT_EQ(zova_stream_buffer_send(buffer, "abc", 3, 5), 0u);
        EXPECT_EQ(zova_stream_buffer_bytes_available(buffer), 0u);
        EXPECT_EQ(zova_stream_buffer_send(buffer, "abc", 3, 0), 3u);
        EXPECT_EQ(zova_stream_buffer_receive(buffer, data, sizeof(data), 5), 0u);
        EXPECT_EQ(zova_stream_buffer_receive(buffer, data, 2, 0), 2u);
    }
    EXPECT_EQ(std::memcmp(data, "ab", 2), 0);
    // Of "abc", 2 bytes were read, leaving 1.
    EXPECT_EQ(zova_stream_buffer_bytes_available(buffer), 1u);
}

TEST_F(StreamBufferTest, MisuseCrashes) {
    char data[4] = {};
    EXPECT_DEATH(zova_stream_buffer_alloc(0, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_stream_buffer_alloc(4, 5), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_stream_buffer_send(nullptr, data, 1, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_stream_buffer_receive(nullptr, data, 1, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_stream_buffer_bytes_available(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_stream_buffer_free(nullptr), ZOVA_CHECK_FAILED);
}

}  // namespace
