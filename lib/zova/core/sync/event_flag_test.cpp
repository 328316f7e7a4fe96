/*
 * Tests the event flag word: what set, clear and get return, a table of wait options and timeouts,
 * a waiter woken from another thread, and misuse that must crash. Sets and clears made inside an
 * IsrScope are checked to take effect only after the timer thread runs them, which
 * kernel_wait_idle waits for. Every test but MisuseCrashes allocates inside run and does its flag
 * work there, on a spawned waiter or in an IsrScope.
 */
#include "zova/core/sync/event_flag.h"

#include "testing/zova_fixture.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

using EventFlagTest = ZovaTest;

// Set returns the word after the change and clear returns the word before it. Trace: 0 | 0x5 =
// 0x5; 0x5 | 0x800000 = 0x800005, bit 23 being the highest allowed; clearing 0x4 reports 0x800005
// and leaves 0x800001; setting 0 changes nothing and just reports the word.
TEST_F(EventFlagTest, SetClearAndGetReturnTheWord) {
    run([] {
        ZovaEventFlag* flag = zova_event_flag_alloc();
        EXPECT_EQ(zova_event_flag_get(flag), 0u);
        EXPECT_EQ(zova_event_flag_set(flag, 0x000005), 0x000005u);
        EXPECT_EQ(zova_event_flag_set(flag, 0x800000), 0x800005u);
        EXPECT_EQ(zova_event_flag_clear(flag, 0x000004), 0x800005u);  // the word before
        EXPECT_EQ(zova_event_flag_get(flag), 0x800001u);
        EXPECT_EQ(zova_event_flag_set(flag, 0), 0x800001u);
        zova_event_flag_free(flag);
    });
}

TEST_F(EventFlagTest, WaitOptionsAndTimeouts) {
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t bits;
        uint32_t options;
        uint32_t timeout;
        uint32_t result;
        uint32_t word_after;
        uint32_t ticks;
    };
    // Each row starts from `word` and waits for `bits`; `result` is the expected return,
    // `word_after` what get reads next, `ticks` the simulated time spent. For "any clears the
    // waited bits", 0x3 & 0x6 = 0x2 matches, wait returns the whole word 0x3 and clears only 0x2,
    // leaving 0x1. Missing bits give ZovaFlagErrorResource at once with timeout 0, or
    // ZovaFlagErrorTimeout after exactly `timeout` ticks otherwise, leaving the word untouched.
    const Case cases[] = {
        {"any clears the waited bits", 0x0003, 0x0006, ZovaFlagWaitAny, 0, 0x0003, 0x0001, 0},
        {"all present", 0x0007, 0x0006, ZovaFlagWaitAll, 0, 0x0007, 0x0001, 0},
        {"no clear", 0x0003, 0x0002, ZovaFlagWaitAny | ZovaFlagNoClear, 0, 0x0003, 0x0003, 0},
        {"all missing, try once", 0x0002, 0x0006, ZovaFlagWaitAll, 0, ZovaFlagErrorResource, 0x0002, 0},
        {"all missing, timeout", 0x0002, 0x0006, ZovaFlagWaitAll, 12, ZovaFlagErrorTimeout, 0x0002, 12},
        {"none, timeout", 0x0000, 0x0100, ZovaFlagWaitAny, 3, ZovaFlagErrorTimeout, 0x0000, 3},
    };
    run([&] {
        ZovaEventFlag* flag = zova_event_flag_alloc();
        for(const Case& c : cases) {
            // Zeroes all bits so no row inherits the word the previous row left.
            zova_event_flag_clear(flag, ZOVA_EVENT_FLAG_BITS);
            zova_event_flag_set(flag, c.word);
            uint32_t result = 0;
            EXPECT_EQ(ticks_taken([&] { result = zova_event_flag_wait(flag, c.bits, c.options, c.timeout); }), c.ticks)
                << c.name;
            EXPECT_EQ(result, c.result) << c.name;
            EXPECT_EQ(zova_event_flag_get(flag), c.word_after) << c.name;
        }
        zova_event_flag_free(flag);
    });
}

// The waiter is spawned at priority 17, so it runs as soon as its wait can finish, before the set
// that satisfies it returns.
TEST_F(EventFlagTest, WaiterWakesOnTheSetFromAnotherThread) {
    ZovaEventFlag* flag = nullptr;
    run([&] { flag = zova_event_flag_alloc(); });
    uint32_t result = 0;
    Spawned* waiter = spawn("waiter", 17, [&] {
        result = zova_event_flag_wait(flag, 0x30, ZovaFlagWaitAll, ZovaWaitForever);
    });
    run([&] {
        // Only 0x10 of the required 0x30 is present, so the WaitAll waiter stays blocked.
        zova_event_flag_set(flag, 0x10);
        EXPECT_FALSE(finished(waiter));
        // The waiter runs at once, takes its bits and leaves the rest.
        EXPECT_EQ(zova_event_flag_set(flag, 0x21), 0x01u);
        EXPECT_TRUE(finished(waiter));
    });
    // The waiter's result is the full word at the moment it matched, 0x31, not just the bits it
    // asked for.
    EXPECT_EQ(result, 0x31u);
}

// An interrupt's set runs later on the timer thread, bits and notification together.
TEST_F(EventFlagTest, InterruptSetIsDeferredToTheTimerThread) {
    ZovaEventFlag* flag = nullptr;
    run([&] { flag = zova_event_flag_alloc(); });
    {
        IsrScope isr;
        // From an interrupt set reports the word the change will produce, yet get still reads 0
        // because the change is queued, not applied.
        EXPECT_EQ(zova_event_flag_set(flag, 0x40), 0x40u);
        EXPECT_EQ(zova_event_flag_get(flag), 0u);
    }
    kernel_wait_idle();
    EXPECT_EQ(zova_event_flag_get(flag), 0x40u);
    {
        IsrScope isr;
        EXPECT_EQ(zova_event_flag_clear(flag, 0x40), 0x40u);
    }
    kernel_wait_idle();
    EXPECT_EQ(zova_event_flag_get(flag), 0u);

    // The timer thread cannot run during the interrupt: its queue fills up.
    uint32_t accepted = 0;
    {
        IsrScope isr;
        // One attempt more than the timer queue holds. Nothing drains the queue inside the scope,
        // so the last attempt returns ZovaFlagErrorResource and ends the loop.
        for(uint32_t i = 0; i < KERNEL_TIMER_QUEUE_LENGTH + 1; i++) {
            uint32_t result = zova_event_flag_set(flag, 1u << (i % 24));
            if(result == ZovaFlagErrorResource) break;
            // Each accepted set reports only its own bit, because the real word stays 0 until the
            // queue is drained.
            EXPECT_EQ(result, 1u << (i % 24));
            accepted++;
        }
    }
    EXPECT_EQ(accepted, KERNEL_TIMER_QUEUE_LENGTH);
    kernel_wait_idle();
    // The queued sets cycle through bits 0 to 23, so all 24 bits end up set only when the queue
    // holds at least 24 entries.
    EXPECT_EQ(zova_event_flag_get(flag), ZOVA_EVENT_FLAG_BITS);
}

// Bits above bit 23, a null flag, waiting for zero bits, and waiting or allocating from an
// interrupt all fail a zova_check. The wait calls go through run so they happen on a thread.
TEST_F(EventFlagTest, MisuseCrashes) {
    ZovaEventFlag* flag = nullptr;
    run([&] { flag = zova_event_flag_alloc(); });
    EXPECT_DEATH(zova_event_flag_set(flag, 0x1000000), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_event_flag_clear(flag, 0x80000000), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_event_flag_wait(flag, 0x1000000, ZovaFlagWaitAny, 0); }), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_event_flag_wait(flag, 0, ZovaFlagWaitAny, 0); }), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_event_flag_set(nullptr, 1), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_event_flag_get(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_event_flag_wait(flag, 1, ZovaFlagWaitAny, 0);
        },
        ZOVA_CHECK_FAILED);
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_event_flag_alloc();
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace
