/*
 * Tests the timer wrapper on a driven kernel clock: once and periodic timers firing at exact ticks
 * on the timer thread, restart and stop, and a free that waits for a running callback. It also
 * covers pending callbacks from a task and from an interrupt, and the checks that crash on misuse.
 * Calls and Pended record each call's tick or argument and whether it ran on the timer task.
 */
#include "zova/core/sync/timer.h"

#include <vector>

#include "testing/zova_fixture.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

// Records the tick of every call and the task it ran on.
struct Calls {
    std::vector<KernelTick> ticks;
    // Starts true and is ANDed on each call, so it stays true only if every call ran on the timer
    // task.
    bool on_timer_task = true;

    static void record(void* context) {
        Calls* calls = static_cast<Calls*>(context);
        calls->ticks.push_back(kernel_tick_get());
        calls->on_timer_task &= kernel_task_get_current() == kernel_task_get_timer();
    }
};

using TimerTest = ZovaTest;

TEST_F(TimerTest, OnceAndPeriodicFireOnTheTimerThread) {
    Calls once_calls, periodic_calls;
    ZovaTimer* once = nullptr;
    ZovaTimer* periodic = nullptr;
    // Taken before run; the expected ticks below are offsets from it.
    const KernelTick start = now();
    run([&] {
        once = zova_timer_alloc(Calls::record, ZovaTimerTypeOnce, &once_calls);
        periodic = zova_timer_alloc(Calls::record, ZovaTimerTypePeriodic, &periodic_calls);
        EXPECT_FALSE(zova_timer_is_running(once));
        EXPECT_EQ(zova_timer_start(once, 30), ZovaStatusOk);
        EXPECT_EQ(zova_timer_start(periodic, 20), ZovaStatusOk);
    });
    kernel_wait_idle();
    EXPECT_TRUE(zova_timer_is_running(once));
    EXPECT_EQ(zova_timer_get_expire_time(once), start + 30);
    kernel_clock_advance(70);
    // After 70 ticks the once timer has fired at +30 only, and the periodic one every 20 ticks, at
    // +20, +40 and +60.
    EXPECT_EQ(once_calls.ticks, (std::vector<KernelTick>{start + 30}));
    EXPECT_EQ(periodic_calls.ticks, (std::vector<KernelTick>{start + 20, start + 40, start + 60}));
    EXPECT_TRUE(once_calls.on_timer_task && periodic_calls.on_timer_task);
    EXPECT_FALSE(zova_timer_is_running(once));
    EXPECT_TRUE(zova_timer_is_running(periodic));

    run([&] {
        EXPECT_EQ(zova_timer_start(periodic, 50), ZovaStatusOk);  // restarts with the new period
        EXPECT_EQ(zova_timer_start(once, 5), ZovaStatusOk);
        EXPECT_EQ(zova_timer_stop(once), ZovaStatusOk);
    });
    // Restarted at +70 with period 50, the periodic timer fires at +120 and +170 within the 110
    // ticks to +180. The once timer, stopped before its 5 ticks ran out, never fires.
    kernel_clock_advance(110);
    EXPECT_EQ(once_calls.ticks.size(), 1u);
    EXPECT_EQ(periodic_calls.ticks, (std::vector<KernelTick>{start + 20, start + 40, start + 60, start + 120,
                                                             start + 170}));
    run([&] {
        EXPECT_EQ(zova_timer_stop(periodic), ZovaStatusOk);
        EXPECT_EQ(zova_timer_stop(periodic), ZovaStatusOk);  // stopping a stopped timer is fine
        zova_timer_free(periodic);
        zova_timer_free(once);
    });
    // No more calls after the free, even over 200 ticks.
    kernel_clock_advance(200);
    EXPECT_EQ(periodic_calls.ticks.size(), 5u);
}

// The callback is preempted by a higher-priority thread that frees its timer: the free returns
// only once the callback has finished.
TEST_F(TimerTest, FreeWaitsForARunningCallback) {
    struct Shared {
        ZovaTimer* timer = nullptr;
        ZovaSemaphore* started = nullptr;
        bool callback_done = false;
        bool done_when_freed = false;
    } shared;
    run([&] {
        shared.started = zova_semaphore_alloc(1, 0);
        shared.timer = zova_timer_alloc(
            [](void* context) {
                Shared* s = static_cast<Shared*>(context);
                zova_semaphore_release(s->started);  // the freeing thread preempts us here
                s->callback_done = true;
            },
            ZovaTimerTypeOnce, &shared);
        zova_timer_start(shared.timer, 10);
    });
    Spawned* freer = spawn("freer", 18, [&] {
        EXPECT_EQ(zova_semaphore_acquire(shared.started, ZovaWaitForever), ZovaStatusOk);
        EXPECT_FALSE(shared.callback_done);
        zova_timer_free(shared.timer);
        // True only if zova_timer_free waited for the preempted callback to finish.
        shared.done_when_freed = shared.callback_done;
    });
    // Moving the clock 10 ticks fires the once timer and starts the callback.
    kernel_clock_advance(10);
    kernel_wait_idle();
    EXPECT_TRUE(finished(freer));
    EXPECT_TRUE(shared.done_when_freed);
}

TEST_F(TimerTest, PendingCallbackRunsOnTheTimerThread) {
    struct Pended {
        std::vector<uint32_t> args;
        bool on_timer_task = true;
    } pended;
    auto callback = [](void* context, uint32_t arg) {
        Pended* p = static_cast<Pended*>(context);
        p->args.push_back(arg);
        p->on_timer_task &= kernel_task_get_current() == kernel_task_get_timer();
    };
    run([&] {
        EXPECT_EQ(zova_timer_pending_callback(callback, &pended, 1), ZovaStatusOk);
        EXPECT_TRUE(pended.args.empty());  // the timer thread is below us
        // Returns only after the timer thread has run the pended callback.
        zova_timer_flush();
        EXPECT_EQ(pended.args, (std::vector<uint32_t>{1}));
    });
    {
        IsrScope isr;
        // From an interrupt the call is queued at once; the next check expects it to have run by
        // the time kernel_wait_idle returns.
        EXPECT_EQ(zova_timer_pending_callback(callback, &pended, 2), ZovaStatusOk);
    }
    kernel_wait_idle();
    EXPECT_EQ(pended.args, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(pended.on_timer_task);
}

TEST_F(TimerTest, MisuseCrashes) {
    ZovaTimer* timer = nullptr;
    run([&] { timer = zova_timer_alloc([](void*) {}, ZovaTimerTypeOnce, nullptr); });
    // ZovaWaitForever and 0 both fall outside the allowed period range.
    EXPECT_DEATH(run([&] { zova_timer_start(timer, ZovaWaitForever); }), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_timer_start(timer, 0); }), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_timer_alloc(nullptr, ZovaTimerTypeOnce, nullptr); }), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_timer_alloc([](void*) {}, static_cast<ZovaTimerType>(2), nullptr); }),
                 ZOVA_CHECK_FAILED);
    EXPECT_DEATH(run([&] { zova_timer_start(nullptr, 10); }), ZOVA_CHECK_FAILED);
    // Starting a timer from interrupt context fails the thread-only check.
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_timer_start(timer, 10);
        },
        ZOVA_CHECK_FAILED);
    // Flushing on the timer thread would wait for itself.
    EXPECT_DEATH(
        {
            run([] { zova_timer_pending_callback([](void*, uint32_t) { zova_timer_flush(); }, nullptr, 0); });
            kernel_wait_idle();
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace
