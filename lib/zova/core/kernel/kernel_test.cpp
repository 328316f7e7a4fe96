/*
 * Tests the kernel utilities on the host kernel through the test fixture. The cases check that
 * delays advance the tick by the expected count, that a zero-tick delay yields, and that delay_ms
 * spins outside a thread. They also check the context queries, and that tick delays crash in an
 * interrupt or a critical section.
 */
#include "zova/core/kernel/kernel.h"

#include <gtest/gtest.h>

#include <chrono>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"

namespace {

class ZovaKernelTest : public ZovaTest {};

TEST_F(ZovaKernelTest, DelaysSleepTheRightNumberOfTicks) {
    struct Case {
        void (*delay)(uint32_t);
        uint32_t argument;
        uint32_t ticks;
    };
    // The millisecond cases check the extra tick: 10 gives 11 ticks, 1 gives 2, and 0 gives none
    // because no tick is added to zero.
    const Case cases[] = {
        {zova_delay_ms, 10, 11},  // one extra tick: never shorter than asked
        {zova_delay_ms, 1, 2},
        {zova_delay_ms, 0, 0},
        {zova_delay_tick, 5, 5},
        {zova_delay_tick, 0, 0},
    };
    run([&] {
        for(const Case& c : cases) {
            const uint32_t start = zova_get_tick();
            c.delay(c.argument);
            // The argument is streamed so a failure names the case that broke.
            EXPECT_EQ(zova_get_tick() - start, c.ticks) << c.argument;
        }
    });
}

TEST_F(ZovaKernelTest, DelayTickZeroLetsAnEqualPriorityTaskRun) {
    run([&] {
        bool other_ran = false;
        spawn("Other", 16, [&] { other_ran = true; });
        // Spawning alone has not run the new task; the yield in zova_delay_tick(0) is what lets it
        // run.
        EXPECT_FALSE(other_ran);
        zova_delay_tick(0);
        EXPECT_TRUE(other_ran);
    });
}

TEST_F(ZovaKernelTest, OutsideAThreadDelayMsSpinsWithoutMovingTheTick) {
    // Outside run the test's thread is no kernel task, so delay_ms spins on the clock and the
    // kernel tick must not move.
    const uint32_t tick = zova_get_tick();
    const auto start = std::chrono::steady_clock::now();
    zova_delay_ms(3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
    EXPECT_EQ(zova_get_tick(), tick);
}

TEST_F(ZovaKernelTest, ContextQueries) {
    EXPECT_TRUE(zova_kernel_is_running());
    EXPECT_EQ(zova_kernel_get_tick_frequency(), 1000u);
    EXPECT_EQ(zova_ms_to_ticks(1234), 1234u);
    run([] {
        EXPECT_FALSE(zova_kernel_is_irq_or_masked());
        // With the scheduler started, a kernel critical section counts as masked.
        kernel_critical_enter();
        EXPECT_TRUE(zova_kernel_is_irq_or_masked());
        kernel_critical_exit();
        zova_delay_ms(7);
        EXPECT_EQ(zova_get_tick(), kernel_tick_get());
    });
    // An interrupt counts even outside any task.
    kernel_isr_enter(3);
    EXPECT_TRUE(zova_kernel_is_irq_or_masked());
    kernel_isr_exit(false);
}

TEST_F(ZovaKernelTest, DelayTickInAnInterruptCrashes) {
    // "CRASH" matches the tag the crash report prints.
    EXPECT_DEATH(
        {
            kernel_isr_enter(3);
            zova_delay_tick(1);
        },
        "CRASH");
}

TEST_F(ZovaKernelTest, DelayTickInACriticalSectionCrashes) {
    // zova_delay_tick checks the context before blocking, so masking interrupts first must end in
    // a crash.
    EXPECT_DEATH(run([] {
        kernel_critical_enter();
        zova_delay_tick(1);
    }),
                 "CRASH");
}

}  // namespace
