/*
 * Tests the semaphore wrapper: the count staying between zero and the maximum, the timeout rule
 * for acquire, the interrupt forms, a waiter woken from an interrupt, and the checks that crash on
 * misuse.
 */
#include "zova/core/sync/semaphore.h"

#include "testing/zova_fixture.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

using SemaphoreTest = ZovaTest;

TEST_F(SemaphoreTest, CountsBetweenZeroAndMaximum) {
    run([] {
        ZovaSemaphore* semaphore = zova_semaphore_alloc(3, 1);
        EXPECT_EQ(zova_semaphore_get_count(semaphore), 1u);
        EXPECT_EQ(zova_semaphore_get_space(semaphore), 2u);
        // Starting at a count of 1 out of 3, two gives reach the maximum and the third fails with
        // ErrorResource; three takes then empty it.
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusErrorResource);
        EXPECT_EQ(zova_semaphore_get_count(semaphore), 3u);
        EXPECT_EQ(zova_semaphore_get_space(semaphore), 0u);
        for(int i = 0; i < 3; i++) EXPECT_EQ(zova_semaphore_acquire(semaphore, 0), ZovaStatusOk);

        struct Case {
            uint32_t timeout;
            ZovaStatus status;
        };
        // On the empty semaphore, timeout 0 fails at once with ErrorResource, and timeout 7 waits
        // exactly 7 ticks before giving ErrorTimeout.
        for(const Case& c : {Case{0, ZovaStatusErrorResource}, Case{7, ZovaStatusErrorTimeout}}) {
            ZovaStatus status = ZovaStatusOk;
            EXPECT_EQ(ticks_taken([&] { status = zova_semaphore_acquire(semaphore, c.timeout); }), c.timeout);
            EXPECT_EQ(status, c.status) << "timeout " << c.timeout;
        }
        zova_semaphore_free(semaphore);

        ZovaSemaphore* binary = zova_semaphore_alloc(1, 1);
        // A binary semaphore created full cannot be given again; after one take it has one free
        // place.
        EXPECT_EQ(zova_semaphore_release(binary), ZovaStatusErrorResource);
        EXPECT_EQ(zova_semaphore_acquire(binary, 0), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_get_space(binary), 1u);
        zova_semaphore_free(binary);
    });
}

TEST_F(SemaphoreTest, InterruptFormsTakeNoTimeoutAndWakeWaiters) {
    ZovaSemaphore* semaphore = nullptr;
    run([&] { semaphore = zova_semaphore_alloc(2, 1); });
    {
        IsrScope isr;
        // A timeout from an interrupt is refused with ErrorParameter and leaves the count at 1.
        EXPECT_EQ(zova_semaphore_acquire(semaphore, 5), ZovaStatusErrorParameter);
        EXPECT_EQ(zova_semaphore_get_count(semaphore), 1u);
        EXPECT_EQ(zova_semaphore_acquire(semaphore, 0), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_acquire(semaphore, 0), ZovaStatusErrorResource);
    }
    const KernelTick start = now();
    KernelTick woke_at = 0;
    Spawned* waiter = spawn("waiter", 16, [&] {
        EXPECT_EQ(zova_semaphore_acquire(semaphore, ZovaWaitForever), ZovaStatusOk);
        woke_at = kernel_tick_get();
    });
    // The waiter found the count at 0 and blocked; the clock moves 30 ticks with no give, so it
    // stays blocked.
    kernel_clock_advance(30);
    EXPECT_FALSE(finished(waiter));
    {
        IsrScope isr;
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusOk);
    }
    kernel_wait_idle();
    EXPECT_TRUE(finished(waiter));
    // The waiter woke at the tick of the interrupt's give, 30 ticks after start.
    EXPECT_EQ(woke_at - start, 30u);
    {
        IsrScope isr;
        // The waiter took the only count, so from 0 two gives reach the maximum of 2 and the third
        // fails.
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusOk);
        EXPECT_EQ(zova_semaphore_release(semaphore), ZovaStatusErrorResource);
    }
}

TEST_F(SemaphoreTest, MisuseCrashes) {
    EXPECT_DEATH(zova_semaphore_alloc(0, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_semaphore_alloc(2, 3), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_semaphore_acquire(nullptr, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_semaphore_release(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_semaphore_get_count(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_semaphore_alloc(1, 0);
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace
