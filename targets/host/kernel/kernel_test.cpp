/*
 * Exercises the host kernel with GoogleTest, covering scheduling order, priority inheritance, the
 * stepped clock, every blocking object, timers, task management and real-time mode. Most tests use
 * the KernelTest fixture. spawn adds a task, run executes a body as a task, and
 * kernel_clock_advance or kernel_wait_idle lets ready tasks run, so under the stepped clock tick
 * numbers are exact. Tasks record what they did in a Trace, and the test compares the joined
 * string against one exact expected order. Spawned handles and finished() let a test check whether
 * a task's body has returned.
 */
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/zova_fixture.h"

namespace {

// A trace of what tasks did, in order. Only one task runs at a time, but the test body reads it
// from outside the CPU.
class Trace {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    // Returns a copy, so the caller can iterate without holding the lock.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::string joined() const {
        std::string out;
        // Joins with single spaces and no leading space, so {"A0", "B0"} becomes "A0 B0".
        for(const auto& e : events()) out += (out.empty() ? "" : " ") + e;
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Tags an event with the current tick, so timing becomes part of the compared trace. at("timer")
// at tick 7 gives "timer@7".
std::string at(const char* what) {
    return std::string(what) + "@" + std::to_string(kernel_tick_get());
}

using KernelScheduling = KernelTest;

// High is spawned first and blocks on the empty semaphore. The give in the run body readies it,
// and it preempts at once, before the giver's next trace line.
TEST_F(KernelScheduling, ReadyingAHigherPriorityTaskSwitchesAtOnce) {
    Trace trace;
    KernelSemaphoreStorage storage;
    KernelSemaphore* sem = kernel_semaphore_create(&storage, 1, 0);
    spawn("High", 20, [&] {
        trace.add("high waits");
        kernel_semaphore_take(sem, KERNEL_WAIT_FOREVER);
        trace.add("high runs");
    });
    run([&] {
        trace.add("low gives");
        kernel_semaphore_give(sem);
        trace.add("low continues");
    });
    EXPECT_EQ(trace.joined(), "high waits low gives high runs low continues");
}

// Three equal-priority tasks start in spawn order. A prints A0 and yields to B, B prints B0 and
// yields to C, C prints C0 to C2 and finishes, and then A and B alternate.
TEST_F(KernelScheduling, EqualPrioritiesTakeTurnsOnlyWhenTheyYield) {
    Trace trace;
    auto worker = [&](const char* name) {
        return [&trace, name] {
            for(int i = 0; i < 3; i++) {
                trace.add(std::string(name) + std::to_string(i));
                if(name[0] != 'C') kernel_task_yield();
            }
        };
    };
    spawn("A", 10, worker("A"));
    spawn("B", 10, worker("B"));
    spawn("C", 10, worker("C"));  // never yields: runs its loop in one go
    kernel_clock_advance(1);
    EXPECT_EQ(trace.joined(), "A0 B0 C0 C1 C2 A1 B1 A2 B2");
}

// When A gives, B is ready at the same priority. After High finishes, A continues before B, so a
// preempted task keeps its turn instead of going behind its peers.
TEST_F(KernelScheduling, PreemptedTaskResumesBeforeItsPeers) {
    Trace trace;
    KernelSemaphoreStorage storage;
    KernelSemaphore* sem = kernel_semaphore_create(&storage, 1, 0);
    spawn("High", 20, [&] {
        kernel_semaphore_take(sem, KERNEL_WAIT_FOREVER);
        trace.add("H");
    });
    spawn("A", 10, [&] {
        trace.add("A1");
        kernel_semaphore_give(sem);
        trace.add("A2");
    });
    spawn("B", 10, [&] { trace.add("B"); });
    kernel_clock_advance(1);
    EXPECT_EQ(trace.joined(), "A1 H A2 B");
}

// The give readies High while the scheduler is suspended, so the giver keeps running. The test
// expects resume to return true here, and High runs inside that call, before "low again".
TEST_F(KernelScheduling, SchedulerSuspensionDefersTheSwitch) {
    Trace trace;
    KernelSemaphoreStorage storage;
    KernelSemaphore* sem = kernel_semaphore_create(&storage, 1, 0);
    spawn("High", 20, [&] {
        kernel_semaphore_take(sem, KERNEL_WAIT_FOREVER);
        trace.add("high");
    });
    run([&] {
        kernel_scheduler_suspend();
        kernel_semaphore_give(sem);
        trace.add("still low");
        EXPECT_TRUE(kernel_scheduler_resume());
        trace.add("low again");
    });
    EXPECT_EQ(trace.joined(), "still low high low again");
}

// Critical sections nest. Leaving the inner one does not switch; High runs only when the outer
// exit brings the depth back to zero.
TEST_F(KernelScheduling, CriticalSectionDefersTheSwitchToItsExit) {
    Trace trace;
    KernelSemaphoreStorage storage;
    KernelSemaphore* sem = kernel_semaphore_create(&storage, 1, 0);
    spawn("High", 20, [&] {
        kernel_semaphore_take(sem, KERNEL_WAIT_FOREVER);
        trace.add("high");
    });
    run([&] {
        kernel_critical_enter();
        kernel_critical_enter();
        kernel_semaphore_give(sem);
        kernel_critical_exit();
        trace.add("inner exit");
        kernel_critical_exit();
        trace.add("outer exit");
    });
    EXPECT_EQ(trace.joined(), "inner exit high outer exit");
}

// The first gate give wakes High, which preempts Low, blocks on the mutex and raises Low to 20.
// The second give wakes Medium without preempting. Low's mutex give drops it back to 5 and wakes
// High, and then Medium at 10 runs before Low at 5.
TEST_F(KernelScheduling, PriorityInheritanceLetsTheHolderOutrunAMediumTask) {
    Trace trace;
    KernelMutexStorage storage;
    KernelMutex* mutex = kernel_mutex_create(&storage, false);
    KernelSemaphoreStorage gate_storage;
    KernelSemaphore* gate = kernel_semaphore_create(&gate_storage, 2, 0);
    spawn("Low", 5, [&] {
        kernel_mutex_take(mutex, KERNEL_WAIT_FOREVER);
        trace.add("low holds");
        kernel_semaphore_give(gate);  // wakes High and Medium
        kernel_semaphore_give(gate);
        trace.add("low at " + std::to_string(kernel_task_get_priority(nullptr)));
        kernel_mutex_give(mutex);
        trace.add("low back at " + std::to_string(kernel_task_get_priority(nullptr)));
    });
    spawn("Medium", 10, [&] {
        kernel_semaphore_take(gate, KERNEL_WAIT_FOREVER);
        trace.add("medium");
    });
    spawn("High", 20, [&] {
        kernel_semaphore_take(gate, KERNEL_WAIT_FOREVER);
        trace.add("high waits");
        kernel_mutex_take(mutex, KERNEL_WAIT_FOREVER);
        trace.add("high holds");
        kernel_mutex_give(mutex);
    });
    kernel_clock_advance(1);
    EXPECT_EQ(
        trace.joined(),
        "low holds high waits low at 20 high holds medium low back at 5");
}

// At tick 1 Low takes the mutex and sleeps until tick 6. The run body, at priority 20, blocks on
// the mutex until tick 11, so Low reads 20 at tick 6. At tick 11 the take times out, Low falls
// back to 5, and release lets it read its priority again and give.
TEST_F(KernelScheduling, InheritanceIsUndoneWhenTheWaiterTimesOut) {
    KernelMutexStorage storage;
    KernelMutex* mutex = kernel_mutex_create(&storage, false);
    std::atomic<uint32_t> low_priority_during{0}, low_priority_after{0};
    std::atomic<bool> release{false};
    spawn("Low", 5, [&] {
        kernel_mutex_take(mutex, KERNEL_WAIT_FOREVER);
        kernel_task_delay(5);
        low_priority_during = kernel_task_get_priority(nullptr);
        while(!release) kernel_task_delay(1);
        low_priority_after = kernel_task_get_priority(nullptr);
        kernel_mutex_give(mutex);
    });
    kernel_clock_advance(1);
    run([&] {
        EXPECT_FALSE(kernel_mutex_take(mutex, 10));
        release = true;
    }, 20);
    kernel_clock_advance(5);
    EXPECT_EQ(low_priority_during, 20u);
    EXPECT_EQ(low_priority_after, 5u);
}

TEST_F(KernelScheduling, RecursiveMutexCountsAndOnlyTheHolderGives) {
    KernelMutexStorage normal_storage, recursive_storage;
    KernelMutex* normal = kernel_mutex_create(&normal_storage, false);
    KernelMutex* recursive = kernel_mutex_create(&recursive_storage, true);
    run([&] {
        EXPECT_TRUE(kernel_mutex_take(recursive, 0));
        EXPECT_TRUE(kernel_mutex_take(recursive, 0));
        EXPECT_TRUE(kernel_mutex_give(recursive));
        EXPECT_EQ(kernel_mutex_get_holder(recursive), kernel_task_get_current());
        EXPECT_TRUE(kernel_mutex_give(recursive));
        EXPECT_EQ(kernel_mutex_get_holder(recursive), nullptr);
        EXPECT_TRUE(kernel_mutex_take(normal, 0));
        EXPECT_FALSE(kernel_mutex_take(normal, 0));  // not recursive: a second take fails
        // A timed second take of a non-recursive mutex by its own holder blocks against itself, so
        // the stepped clock moves by exactly the timeout.
        EXPECT_EQ(kernel_tick_get(), 0u);
        EXPECT_FALSE(kernel_mutex_take(normal, 7));
        EXPECT_EQ(kernel_tick_get(), 7u);
    });
    // This run body is a different task from the one still holding normal, so its give is refused.
    run([&] { EXPECT_FALSE(kernel_mutex_give(normal)); });  // another task is not the holder
}

using KernelClock = KernelTest;

// Four sleepers share one priority, and two have the same delay. Advancing 25 ticks wakes the ones
// due at 10, 10 and 20 at exactly those ticks. The 30-tick sleeper waits for the second advance,
// which ends at 25 + 100 = 125.
TEST_F(KernelClock, DelaysWakeInDeadlineOrderAtTheirExactTicks) {
    Trace trace;
    for(uint32_t delay : {30u, 10u, 20u, 10u}) {
        spawn("Sleeper", 10, [&trace, delay] {
            kernel_task_delay(delay);
            trace.add(at(("d" + std::to_string(delay)).c_str()));
        });
    }
    kernel_clock_advance(25);
    EXPECT_EQ(trace.joined(), "d10@10 d10@10 d20@20");
    EXPECT_EQ(kernel_tick_get(), 25u);
    kernel_clock_advance(100);
    EXPECT_EQ(trace.joined(), "d10@10 d10@10 d20@20 d30@30");
    EXPECT_EQ(kernel_tick_get(), 125u);
}

// One scenario with timers, delays, timeouts and an interrupt, as a trace of events.
std::string run_mixed_scenario() {
    auto trace = std::make_shared<Trace>();
    // The timer callback is a captureless lambda, so it can reach the trace only through the
    // static pointer. The kernel objects live in static storage that outlasts the tasks using
    // them.
    static KernelQueueStorage queue_storage;
    static uint8_t queue_buffer[4 * sizeof(int)];
    static KernelTimerStorage timer_storage;
    static Trace* timer_trace;
    timer_trace = trace.get();
    KernelQueue* queue = kernel_queue_create(&queue_storage, 4, sizeof(int), queue_buffer);
    KernelTimer* timer = kernel_timer_create(
        &timer_storage, "Periodic", 7, true, nullptr,
        [](KernelTimer*) { timer_trace->add(at("timer")); });

    // A local fixture subclass gives this helper access to spawn outside a TEST_F; the empty
    // TestBody only satisfies the abstract base.
    struct Fixture : KernelTest {
        void TestBody() override {}
        using KernelTest::spawn;
    } fixture;
    // Consumer (12) outranks Producer (11). It receives with a 10-tick timeout, so it stops ten
    // ticks after the last item arrives.
    fixture.spawn("Consumer", 12, [trace, queue] {
        int value = 0;
        while(kernel_queue_receive(queue, &value, 10)) trace->add(at(("got" + std::to_string(value)).c_str()));
        trace->add(at("consumer timeout"));
    });
    // Sends go out at tick 3, at 3 + 6 = 9 and at 9 + 9 = 18. The 7-tick auto-reload timer fires
    // at 7, 14, 21, 28 and 35, Consumer times out at 18 + 10 = 28, and the final 20-tick delay
    // ends at 38, when the timer stops.
    fixture.spawn("Producer", 11, [trace, queue, timer] {
        kernel_timer_start(timer, 0);
        for(int i = 1; i <= 3; i++) {
            kernel_task_delay(static_cast<uint32_t>(3 * i));
            kernel_queue_send(queue, &i, 0);
        }
        kernel_task_delay(20);
        kernel_timer_stop(timer, 0);
        trace->add(at("producer done"));
    });
    kernel_clock_advance(5);
    // Injects an interrupt at tick 5, between two clock steps; the 99 it sends is traced at tick
    // 5.
    kernel_isr_enter(3);
    int from_isr = 99;
    kernel_queue_send_from_isr(queue, &from_isr, nullptr);
    kernel_isr_exit(false);
    kernel_clock_advance(60);
    return trace->joined();
}

// The kernel is reinitialised and restarted between the runs. Equal strings show that the stepped
// clock gives the same order and the same ticks each time.
TEST_F(KernelClock, TheSameRunGivesTheSameEventsTwice) {
    std::string first = run_mixed_scenario();
    init_kernel(nullptr);
    kernel_start();
    std::string second = run_mixed_scenario();
    EXPECT_EQ(first, second);
    EXPECT_EQ(
        first,
        "got1@3 got99@5 timer@7 got2@9 timer@14 got3@18 timer@21 consumer timeout@28 "
        "timer@28 timer@35 producer done@38");
}

// A task blocked forever never finishes, so run_until steps the clock to its 1000-tick limit and
// reports false.
TEST_F(KernelClock, RunUntilReportsADeadlock) {
    KernelSemaphoreStorage storage;
    KernelSemaphore* never = kernel_semaphore_create(&storage, 1, 0);
    Spawned* stuck = spawn("Stuck", 10, [&] { kernel_semaphore_take(never, KERNEL_WAIT_FOREVER); });
    EXPECT_FALSE(kernel_clock_run_until(
        [](void* s) { return finished(static_cast<Spawned*>(s)); }, stuck, 1000));
    EXPECT_EQ(kernel_tick_get(), 1000u);
}

using KernelObjects = KernelTest;

// Each case blocks on an object that never becomes ready; the wait must end exactly at its
// timeout, and a timeout of 0 must not move time at all.
struct TimeoutCase {
    const char* name;
    std::function<bool(uint32_t timeout)> wait;  // true if it got what it waited for
};

// The one-slot queue is filled first so that its send has to wait; the other objects are empty or
// never signalled.
TEST_F(KernelObjects, EveryBlockingCallTimesOutAtItsExactTick) {
    static KernelQueueStorage qs;
    static uint8_t qb[4];
    static KernelSemaphoreStorage ss;
    static KernelEventGroupStorage es;
    static KernelStreamBufferStorage bs;
    static uint8_t bb[9];
    static KernelQueueStorage fqs;
    static uint8_t fqb[1];
    KernelQueue* empty = kernel_queue_create(&qs, 4, 1, qb);
    KernelQueue* full = kernel_queue_create(&fqs, 1, 1, fqb);
    KernelSemaphore* sem = kernel_semaphore_create(&ss, 1, 0);
    KernelEventGroup* group = kernel_event_group_create(&es);
    KernelStreamBuffer* stream = kernel_stream_buffer_create(&bs, 8, 1, bb);
    // The event group case counts as a success only when bit 0x1 is in the returned word, because
    // that call returns a word on timeout too.
    std::vector<TimeoutCase> cases = {
        {"queue receive", [&](uint32_t t) { uint8_t v; return kernel_queue_receive(empty, &v, t); }},
        {"queue send", [&](uint32_t t) { uint8_t v = 1; return kernel_queue_send(full, &v, t); }},
        {"semaphore take", [&](uint32_t t) { return kernel_semaphore_take(sem, t); }},
        {"event group wait",
         [&](uint32_t t) { return kernel_event_group_wait_bits(group, 1, true, true, t) & 1; }},
        {"stream receive", [&](uint32_t t) { uint8_t v[4]; return kernel_stream_buffer_receive(stream, v, 4, t) > 0; }},
        {"notification wait", [&](uint32_t t) { return kernel_task_notify_wait(0, 0, 0, nullptr, t); }},
    };
    run([&] {
        uint8_t fill = 0;
        kernel_queue_send(full, &fill, 0);
        for(auto& c : cases) {
            KernelTick start = kernel_tick_get();
            EXPECT_FALSE(c.wait(0)) << c.name;
            EXPECT_EQ(kernel_tick_get(), start) << c.name;
            EXPECT_FALSE(c.wait(25)) << c.name;
            EXPECT_EQ(kernel_tick_get(), start + 25) << c.name;
        }
    });
}

// With only the idle task running, a send made in interrupt context from the test thread sets
// woken. Handing that flag to kernel_isr_exit lets the receiver finish without any tick passing.
TEST_F(KernelObjects, InterruptSendWakesAnIdleSystemAtOnce) {
    static KernelQueueStorage storage;
    static uint8_t buffer[8];
    KernelQueue* queue = kernel_queue_create(&storage, 2, 4, buffer);
    std::atomic<uint32_t> received{0};
    Spawned* receiver = spawn("Receiver", 10, [&] {
        uint32_t value = 0;
        kernel_queue_receive(queue, &value, KERNEL_WAIT_FOREVER);
        received = value;
    });
    kernel_wait_idle();
    EXPECT_EQ(kernel_task_get_state(kernel_task_get_idle()), KernelTaskStateRunning);
    kernel_isr_enter(7);
    uint32_t value = 0xC0FFEE;
    bool woken = false;
    EXPECT_TRUE(kernel_queue_send_from_isr(queue, &value, &woken));
    EXPECT_TRUE(kernel_in_isr());
    EXPECT_EQ(kernel_isr_current_number(), 7u);
    kernel_isr_exit(woken);
    kernel_wait_idle();
    EXPECT_TRUE(finished(receiver));
    EXPECT_EQ(received, 0xC0FFEEu);
    EXPECT_EQ(kernel_tick_get(), 0u);
}

// Both waiters block at priority 20 and wake on the second set, when the word is 0x1D. Any (0x3,
// clearing) and All (0xC, not clearing) both get 0x1D; only 0x3 is cleared afterwards, so the call
// returns 0x1C.
TEST_F(KernelObjects, EventGroupWaitersSeeTheWordAndClearOnlyTheirBits) {
    static KernelEventGroupStorage storage;
    KernelEventGroup* group = kernel_event_group_create(&storage);
    std::atomic<uint32_t> any_result{0}, all_result{0};
    spawn("Any", 20, [&] { any_result = kernel_event_group_wait_bits(group, 0x3, true, false, KERNEL_WAIT_FOREVER); });
    spawn("All", 20, [&] { all_result = kernel_event_group_wait_bits(group, 0xC, false, true, KERNEL_WAIT_FOREVER); });
    run([&] {
        kernel_event_group_set_bits(group, 0x4);
        EXPECT_EQ(kernel_event_group_set_bits(group, 0x1 | 0x8 | 0x10), 0x1Cu);
    });
    EXPECT_EQ(any_result, 0x1Du);
    EXPECT_EQ(all_result, 0x1Du);
    EXPECT_EQ(kernel_event_group_get_bits(group), 0x1Cu);
}

// While still inside the interrupt the word is unchanged. The timer task applies 0x20 only after
// the interrupt exits and the system runs to idle.
TEST_F(KernelObjects, EventGroupSetFromAnInterruptIsDeferredToTheTimerTask) {
    static KernelEventGroupStorage storage;
    KernelEventGroup* group = kernel_event_group_create(&storage);
    kernel_wait_idle();
    kernel_isr_enter(1);
    EXPECT_TRUE(kernel_event_group_set_bits_from_isr(group, 0x20, nullptr));
    EXPECT_EQ(kernel_event_group_get_bits(group), 0u);
    kernel_isr_exit(false);
    kernel_wait_idle();
    EXPECT_EQ(kernel_event_group_get_bits(group), 0x20u);
}

// The trigger level is 4. Three bytes leave Reader blocked; the fourth reaches the level, and
// Reader preempts the run body and takes all four. The buffer is then empty, so 16 of the 19 bytes
// fit, and timeout 0 returns without waiting.
TEST_F(KernelObjects, StreamBufferWakesItsReaderAtTheTriggerLevel) {
    static KernelStreamBufferStorage storage;
    static uint8_t buffer[17];
    KernelStreamBuffer* stream = kernel_stream_buffer_create(&storage, 16, 4, buffer);
    std::atomic<size_t> got{0};
    Spawned* reader = spawn("Reader", 12, [&] {
        uint8_t data[16];
        got = kernel_stream_buffer_receive(stream, data, sizeof(data), KERNEL_WAIT_FOREVER);
    });
    run([&] {
        EXPECT_EQ(kernel_stream_buffer_send(stream, "abc", 3, 0), 3u);
        EXPECT_FALSE(finished(reader));
        EXPECT_EQ(kernel_stream_buffer_send(stream, "d", 1, 0), 1u);
        EXPECT_TRUE(finished(reader));
        // A full buffer takes what fits.
        EXPECT_EQ(kernel_stream_buffer_send(stream, "0123456789abcdefXYZ", 19, 0), 16u);
    }, 10);
    EXPECT_EQ(got, 4u);
}

// Waiter records itself and waits on slot 2 first. Two increments on slot 0 are pending before its
// second wait, so that wait returns 2 at once. Slot 2 receives the bits 0x5.
TEST_F(KernelObjects, NotificationsCarryBitsAndCountsPerSlot) {
    std::atomic<uint32_t> slot0{0}, slot2{0};
    KernelTask* waiter = nullptr;
    std::atomic<bool> ready{false};
    spawn("Waiter", 10, [&] {
        waiter = kernel_task_get_current();
        ready = true;
        uint32_t value = 0;
        kernel_task_notify_wait(2, 0, 0xFFFFFFFF, &value, KERNEL_WAIT_FOREVER);
        slot2 = value;
        kernel_task_notify_wait(0, 0, 0, &value, KERNEL_WAIT_FOREVER);
        slot0 = value;
    });
    kernel_clock_advance(1);
    ASSERT_TRUE(ready);
    run([&] {
        kernel_task_notify(waiter, 0, 0, KernelNotifyIncrement, nullptr);
        kernel_task_notify(waiter, 0, 0, KernelNotifyIncrement, nullptr);
        kernel_task_notify(waiter, 2, 0x5, KernelNotifySetBits, nullptr);
        EXPECT_FALSE(kernel_task_notify(waiter, 1, 1, KernelNotifySetValueOverwrite, nullptr) == false);
        // Slot 1 still holds the value sent by the overwrite above, so the test expects a
        // no-overwrite notify to be refused.
        EXPECT_FALSE(kernel_task_notify(waiter, 1, 2, KernelNotifySetValueNoOverwrite, nullptr));
    }, 5);
    EXPECT_EQ(slot2, 0x5u);
    EXPECT_EQ(slot0, 2u);
}

using KernelTimers = KernelTest;

// Both timers start at tick 0. The periodic one fires at 10, 20 and 30, and the one-shot fires
// once at 15 and is then inactive. Stopping the periodic timer at 35 leaves the next 50 ticks
// silent.
TEST_F(KernelTimers, OneShotAndAutoReloadFireOnTheirTicks) {
    static Trace trace;
    static KernelTimerStorage once_storage, periodic_storage;
    KernelTimer* once = kernel_timer_create(
        &once_storage, "Once", 15, false, nullptr, [](KernelTimer*) { trace.add(at("once")); });
    KernelTimer* periodic = kernel_timer_create(
        &periodic_storage, "Periodic", 10, true, nullptr, [](KernelTimer*) { trace.add(at("tick")); });
    run([&] {
        kernel_timer_start(once, 0);
        kernel_timer_start(periodic, 0);
    });
    kernel_clock_advance(35);
    EXPECT_TRUE(kernel_timer_is_active(periodic));
    EXPECT_FALSE(kernel_timer_is_active(once));
    run([&] { kernel_timer_stop(periodic, 0); });
    kernel_clock_advance(50);
    EXPECT_EQ(trace.joined(), "tick@10 once@15 tick@20 tick@30");
}

// The 100-tick one-shot started at tick 0 gets a period of 5 at tick 40, so it fires at 45 instead
// of 100. The pended call runs first, on the timer service task, and records that task's name.
TEST_F(KernelTimers, ChangePeriodRestartsFromNowAndPendedCallsRunOnTheTimerTask) {
    static Trace trace;
    static KernelTimerStorage storage;
    KernelTimer* timer = kernel_timer_create(
        &storage, "T", 100, false, nullptr, [](KernelTimer*) { trace.add(at("fired")); });
    run([&] {
        kernel_timer_start(timer, 0);
        kernel_task_delay(40);
        kernel_timer_change_period(timer, 5, 0);
        kernel_timer_pend_function_call(
            [](void* p, uint32_t v) {
                trace.add(std::string(kernel_task_get_name(kernel_task_get_current())) + ":" +
                          static_cast<const char*>(p) + std::to_string(v));
            },
            const_cast<char*>("call"), 7, 0);
    });
    kernel_clock_advance(100);
    EXPECT_EQ(trace.joined(), "TimersSrv:call7 fired@45");
}

using KernelTasks = KernelTest;

// The same storage backs three tasks in turn. Each one, at priority 20, runs as soon as it is
// created, counts itself and blocks. Deleting it must free the storage and bring the task count
// back to its earlier value.
TEST_F(KernelTasks, DeletingABlockedTaskFreesItsStorageForReuse) {
    static KernelSemaphoreStorage sem_storage;
    KernelSemaphore* never = kernel_semaphore_create(&sem_storage, 1, 0);
    static KernelTaskStorage storage;
    static std::atomic<int> runs{0};
    auto entry = [](void* arg) {
        runs++;
        kernel_semaphore_take(static_cast<KernelSemaphore*>(arg), KERNEL_WAIT_FOREVER);
    };
    uint32_t before = 0;
    run([&] {
        before = kernel_task_count();
        for(int i = 0; i < 3; i++) {
            KernelTask* t = kernel_task_create(&storage, entry, never, "Victim", 20, nullptr, 256);
            EXPECT_EQ(kernel_task_get_state(t), KernelTaskStateBlocked);
            kernel_task_delete(t);
        }
        EXPECT_EQ(kernel_task_count(), before);
    });
    EXPECT_EQ(runs, 3);
}

// TLS slot 1 holds the pointer, and the unset slot 0 reads null. The snapshot must list the caller
// as running and include the idle task; 4096 is the stack size expected for a run body.
TEST_F(KernelTasks, TaskLocalStorageAndStatistics) {
    run([&] {
        KernelTask* self = kernel_task_get_current();
        kernel_task_tls_set(nullptr, 1, self);
        EXPECT_EQ(kernel_task_tls_get(self, 1), self);
        EXPECT_EQ(kernel_task_tls_get(self, 0), nullptr);
        KernelTaskStatus rows[16];
        uint64_t total = 0;
        uint32_t n = kernel_task_snapshot(rows, 16, &total);
        bool found_self = false, found_idle = false;
        for(uint32_t i = 0; i < n; i++) {
            found_self |= rows[i].task == self && rows[i].state == KernelTaskStateRunning;
            found_idle |= rows[i].task == kernel_task_get_idle();
        }
        EXPECT_TRUE(found_self);
        EXPECT_TRUE(found_idle);
        EXPECT_GT(total, 0u);
        EXPECT_EQ(kernel_task_get_stack_bytes(self), 4096u);
        EXPECT_LE(kernel_task_get_stack_min_free(self), 4096u);
    });
}

// A plain std::thread acts as a kernel task named "Callback" while the guard lives, so it may call
// kernel functions. Its send wakes Owner, and the test checks the result after the join and once
// the kernel is idle.
TEST_F(KernelTasks, HostThreadRunsFirmwareCodeUnderTheGuard) {
    static KernelQueueStorage storage;
    static uint8_t buffer[4];
    KernelQueue* queue = kernel_queue_create(&storage, 4, 1, buffer);
    std::atomic<int> got{0};
    spawn("Owner", 10, [&] {
        uint8_t v = 0;
        kernel_queue_receive(queue, &v, KERNEL_WAIT_FOREVER);
        got = v;
    });
    kernel_wait_idle();
    std::thread library([&] {
        KernelHostGuard guard("Callback", 16);
        EXPECT_STREQ(kernel_task_get_name(kernel_task_get_current()), "Callback");
        uint8_t v = 42;
        kernel_queue_send(queue, &v, 0);
    });
    library.join();
    kernel_wait_idle();
    EXPECT_EQ(got, 42);
}

// While the KernelOffCpu object lives, HostCall does not hold the CPU despite its higher priority,
// so Other at 5 runs while the host thread sleeps. Both loops are bounded in host time, so a hang
// fails the test rather than stalling it.
TEST_F(KernelTasks, TaskOffTheCpuLetsOthersRun) {
    std::atomic<bool> other_ran{false};
    std::atomic<bool> saw_other{false};
    spawn("Other", 5, [&] { other_ran = true; });
    Spawned* host_caller = spawn("HostCall", 10, [&] {
        {
            KernelOffCpu off;
            // A host call that blocks; the lower-priority task gets the CPU meanwhile.
            for(int i = 0; i < 2000 && !other_ran; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        saw_other = other_ran.load();
    });
    for(int i = 0; i < 4000 && !finished(host_caller); i++) {
        kernel_wait_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(finished(host_caller));
    EXPECT_TRUE(saw_other);
}

// Runs without the fixture and configures the real-time clock directly. The test expects a 30-tick
// delay to take between 30 and 500 ms of host time.
TEST(KernelRealTime, DelaysFollowTheHostClock) {
    KernelConfig config = {};
    config.clock_mode = KernelClockRealTime;
    kernel_init(&config);
    static KernelTaskStorage storage;
    static std::atomic<bool> done{false};
    auto begin = std::chrono::steady_clock::now();
    kernel_task_create(
        &storage,
        [](void*) {
            kernel_task_delay(30);
            done = true;
            // Suspends itself rather than returning from the entry function.
            kernel_task_suspend(nullptr);
        },
        nullptr, "Sleeper", 10, nullptr, 256);
    kernel_start();
    while(!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    EXPECT_GE(kernel_tick_get(), 30u);
}

// The kernel is started first because check_isr lets a blocking call through in an interrupt
// before start. After start, the take aborts with this message.
TEST(KernelMisuse, BlockingInAnInterruptIsFatal) {
    EXPECT_DEATH(
        {
            KernelConfig config = {};
            config.clock_mode = KernelClockStepped;
            kernel_init(&config);
            kernel_start();
            static KernelSemaphoreStorage storage;
            KernelSemaphore* sem = kernel_semaphore_create(&storage, 1, 0);
            kernel_isr_enter(1);
            kernel_semaphore_take(sem, 10);
        },
        "blocking semaphore take from an interrupt");
}

}  // namespace
