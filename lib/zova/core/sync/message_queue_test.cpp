/*
 * Tests message queues through their public calls: first-in first-out copying, the
 * timeout-to-status rule on full and empty queues, a blocked put released by a get on another
 * thread, interrupt forms without timeouts, and misuse that must crash. Queue work runs inside
 * run, on a spawned thread or inside an IsrScope; ticks_taken and kernel_clock_advance measure and
 * drive simulated time.
 */
#include "zova/core/sync/message_queue.h"

#include "testing/zova_fixture.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

struct Message {
    uint32_t id;
    char text[12];
};

using MessageQueueTest = ZovaTest;

// Messages come out in the order they went in and as they were when put; changing `message.id`
// after a put must not alter the stored copy. A reset leaves the count at 0.
TEST_F(MessageQueueTest, CopiesMessagesFirstInFirstOut) {
    run([] {
        ZovaMessageQueue* queue = zova_message_queue_alloc(3, sizeof(Message));
        EXPECT_EQ(zova_message_queue_get_capacity(queue), 3u);
        EXPECT_EQ(zova_message_queue_get_message_size(queue), sizeof(Message));
        for(uint32_t id = 1; id <= 3; id++) {
            Message message = {id, "msg"};
            EXPECT_EQ(zova_message_queue_put(queue, &message, 0), ZovaStatusOk);
            message.id = 99;  // the queue holds its own copy
        }
        EXPECT_EQ(zova_message_queue_get_count(queue), 3u);
        EXPECT_EQ(zova_message_queue_get_space(queue), 0u);
        for(uint32_t id = 1; id <= 3; id++) {
            Message message = {};
            EXPECT_EQ(zova_message_queue_get(queue, &message, 0), ZovaStatusOk);
            EXPECT_EQ(message.id, id);
            EXPECT_STREQ(message.text, "msg");
        }
        EXPECT_EQ(zova_message_queue_get_space(queue), 3u);
        Message message = {7, "x"};
        zova_message_queue_put(queue, &message, 0);
        zova_message_queue_reset(queue);
        EXPECT_EQ(zova_message_queue_get_count(queue), 0u);
        zova_message_queue_free(queue);
    });
}

// A one-message queue: get cases run on it empty, put cases first fill it. Timeout 0 must return
// ErrorResource without spending a tick; timeout 10 must block exactly 10 ticks and then return
// ErrorTimeout.
TEST_F(MessageQueueTest, FullAndEmptyFollowTheTimeoutRule) {
    run([] {
        ZovaMessageQueue* queue = zova_message_queue_alloc(1, sizeof(uint32_t));
        uint32_t value = 5;
        struct Case {
            bool put;  // else get, on an empty queue
            uint32_t timeout;
            ZovaStatus status;
        };
        const Case cases[] = {
            {false, 0, ZovaStatusErrorResource},
            {false, 10, ZovaStatusErrorTimeout},
            {true, 0, ZovaStatusErrorResource},
            {true, 10, ZovaStatusErrorTimeout},
        };
        for(const Case& c : cases) {
            if(c.put) {
                EXPECT_EQ(zova_message_queue_put(queue, &value, 0), ZovaStatusOk);  // fill it
            }
            ZovaStatus status = ZovaStatusOk;
            EXPECT_EQ(ticks_taken([&] {
                status = c.put ? zova_message_queue_put(queue, &value, c.timeout)
                               : zova_message_queue_get(queue, &value, c.timeout);
            }),
                      c.timeout);
            EXPECT_EQ(status, c.status) << (c.put ? "put" : "get") << " timeout " << c.timeout;
            // Emptied again so the next case starts from an empty queue.
            if(c.put) {
                EXPECT_EQ(zova_message_queue_get(queue, &value, 0), ZovaStatusOk);  // empty it
            }
        }
        // A null message is refused with a status rather than a crash.
        EXPECT_EQ(zova_message_queue_put(queue, nullptr, 0), ZovaStatusErrorParameter);
        EXPECT_EQ(zova_message_queue_get(queue, nullptr, 0), ZovaStatusErrorParameter);
        zova_message_queue_free(queue);
    });
}

TEST_F(MessageQueueTest, BlockedPutProceedsWhenAnotherThreadGets) {
    ZovaMessageQueue* queue = nullptr;
    run([&] {
        queue = zova_message_queue_alloc(1, sizeof(uint32_t));
        uint32_t first = 1;
        zova_message_queue_put(queue, &first, 0);
    });
    const KernelTick start = now();
    KernelTick put_at = 0;
    // The queue is already full, so this put blocks until room appears.
    Spawned* producer = spawn("producer", 16, [&] {
        uint32_t second = 2;
        EXPECT_EQ(zova_message_queue_put(queue, &second, ZovaWaitForever), ZovaStatusOk);
        put_at = kernel_tick_get();
    });
    // Forty ticks pass with no room, and the producer must still be blocked.
    kernel_clock_advance(40);
    EXPECT_FALSE(finished(producer));
    run([&] {
        uint32_t value = 0;
        // Frees the single place; the blocked producer can now complete its put.
        EXPECT_EQ(zova_message_queue_get(queue, &value, 0), ZovaStatusOk);
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(zova_message_queue_get(queue, &value, ZovaWaitForever), ZovaStatusOk);
        EXPECT_EQ(value, 2u);
    });
    EXPECT_TRUE(finished(producer));
    // The put completed within the tick of the get, exactly 40 ticks after the start.
    EXPECT_EQ(put_at - start, 40u);
}

TEST_F(MessageQueueTest, InterruptFormsTakeNoTimeout) {
    ZovaMessageQueue* queue = nullptr;
    run([&] { queue = zova_message_queue_alloc(2, sizeof(uint32_t)); });
    uint32_t value = 11;
    {
        IsrScope isr;
        // A timeout is refused from an interrupt and the queue is left unchanged.
        EXPECT_EQ(zova_message_queue_put(queue, &value, 10), ZovaStatusErrorParameter);
        EXPECT_EQ(zova_message_queue_get_count(queue), 0u);
        EXPECT_EQ(zova_message_queue_put(queue, &value, 0), ZovaStatusOk);
        value = 12;
        EXPECT_EQ(zova_message_queue_put(queue, &value, 0), ZovaStatusOk);
        // Capacity 2 is used up, and an interrupt put cannot wait, so it fails at once.
        EXPECT_EQ(zova_message_queue_put(queue, &value, 0), ZovaStatusErrorResource);
        EXPECT_EQ(zova_message_queue_get_space(queue), 0u);
        EXPECT_EQ(zova_message_queue_get(queue, &value, 10), ZovaStatusErrorParameter);
        EXPECT_EQ(zova_message_queue_get_count(queue), 2u);
        EXPECT_EQ(zova_message_queue_get(queue, &value, 0), ZovaStatusOk);
    }
    // The interrupt get took the oldest message, 11; 12 is still queued for the thread.
    EXPECT_EQ(value, 11u);
    run([&] {
        EXPECT_EQ(zova_message_queue_get(queue, &value, 0), ZovaStatusOk);
        EXPECT_EQ(value, 12u);
    });
}

// Zero sizes, a null queue and allocation from an interrupt fail a zova_check; a null message
// pointer does not, as the previous test shows.
TEST_F(MessageQueueTest, MisuseCrashes) {
    uint32_t value = 0;
    EXPECT_DEATH(zova_message_queue_alloc(0, 4), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_message_queue_alloc(4, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_message_queue_put(nullptr, &value, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_message_queue_get(nullptr, &value, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_message_queue_get_count(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_message_queue_free(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_message_queue_alloc(1, 1);
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace
