/*
 * Google Test suite for the ZovaThread API, run through the ZovaTest fixture's run() on a test
 * task that is not itself a ZovaThread; log_text() exposes the captured log. It covers start, join
 * and state callbacks, priorities, signals, local storage, application ids, heap tracing, buffered
 * stdout and stdin, thread flags, the misuse cases that must crash, and the task list statistics.
 * Bodies are std::function values handed to threads through the call_body trampoline. The flag and
 * timing cases rely on exact tick counts.
 */
#include "zova/core/thread/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/zova_fixture.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova_hal/memory/zova_hal_memory.h"

namespace {

using Body = std::function<int32_t()>;

// The context is a Body*, so the callable has to outlive every run of the thread.
int32_t call_body(void* context) {
    return (*static_cast<Body*>(context))();
}

// Allocates a thread around `body` (which must outlive it).
ZovaThread* make_thread(const char* name, Body* body) {
    return zova_thread_alloc_ex(name, 2048, call_body, body);
}

// Runs `body` as a ZovaThread to its end, from a task; returns the body's result.
int32_t run_thread(const char* name, Body body) {
    // body is a parameter of this frame and lives until after the join and free below, which meets
    // make_thread's lifetime rule.
    ZovaThread* thread = make_thread(name, &body);
    zova_thread_start(thread);
    zova_thread_join(thread);
    const int32_t ret = zova_thread_get_return_code(thread);
    zova_thread_free(thread);
    return ret;
}

class ThreadTest : public ZovaTest {};

// ---- Life cycle ----------------------------------------------------------------------------

struct StateRecord {
    ZovaThreadState state;
    ZovaThreadId on;  // the task that made the change
};

// Appends the new state together with the task that reported it. The context is the vector
// registered through zova_thread_set_state_context.
void record_state(ZovaThread* thread, ZovaThreadState state, void* context) {
    (void)thread;
    static_cast<std::vector<StateRecord>*>(context)->push_back({state, zova_thread_get_current_id()});
}

// Across two runs of one thread, checks that there are exactly four state callbacks and which task
// reports each of them: Starting on the caller, Running and Stopping on the thread itself, and
// Stopped on a task named "Init".
TEST_F(ThreadTest, LifeCycleRunsEveryStateOnItsOwnThreadAndJoinWaitsForTheReaper) {
    run([] {
        std::vector<StateRecord> states;
        ZovaThreadId body_task = nullptr;
        Body body = [&] {
            body_task = zova_thread_get_current_id();
            return 42;
        };
        ZovaThread* thread = make_thread("Quick", &body);
        zova_thread_set_state_callback(thread, record_state);
        zova_thread_set_state_context(thread, &states);
        const ZovaThreadId caller = zova_thread_get_current_id();

        for(int round = 0; round < 2; round++) {  // a Stopped thread can be started again
            states.clear();
            zova_thread_start(thread);
            EXPECT_TRUE(zova_thread_join(thread));
            EXPECT_EQ(zova_thread_get_state(thread), ZovaThreadStateStopped);
            EXPECT_EQ(zova_thread_get_return_code(thread), 42);

            // The handle is the thread object; the body ran on it.
            EXPECT_EQ(zova_thread_get_id(thread), reinterpret_cast<ZovaThreadId>(thread));
            EXPECT_EQ(body_task, zova_thread_get_id(thread));
            ASSERT_EQ(states.size(), 4u);
            EXPECT_EQ(states[0].state, ZovaThreadStateStarting);
            EXPECT_EQ(states[0].on, caller);
            EXPECT_EQ(states[1].state, ZovaThreadStateRunning);
            EXPECT_EQ(states[1].on, zova_thread_get_id(thread));
            EXPECT_EQ(states[2].state, ZovaThreadStateStopping);
            EXPECT_EQ(states[2].on, zova_thread_get_id(thread));
            EXPECT_EQ(states[3].state, ZovaThreadStateStopped);
            EXPECT_NE(states[3].on, zova_thread_get_id(thread));  // the reaper
            // The Stopped report comes from a task named "Init", so join returns only after that
            // task has finished the thread.
            EXPECT_STREQ(zova_thread_get_name(states[3].on), "Init");
        }
        zova_thread_free(thread);
    });
}

// The high-priority thread preempts the caller as soon as it is started, so "high" comes first.
// The low one runs only once the caller blocks in join.
TEST_F(ThreadTest, HigherPriorityThreadRunsAtStartAndLowerOneAfterTheCallerWaits) {
    run([] {
        std::vector<std::string> order;
        Body high_body = [&] {
            order.push_back("high");
            return 0;
        };
        Body low_body = [&] {
            order.push_back("low");
            return 0;
        };
        ZovaThread* high = make_thread("High", &high_body);
        ZovaThread* low = make_thread("Low", &low_body);
        zova_thread_set_priority(high, ZovaThreadPriorityHigh);
        zova_thread_set_priority(low, ZovaThreadPriorityLow);
        zova_thread_start(high);
        zova_thread_start(low);
        order.push_back("caller");
        zova_thread_join(high);
        zova_thread_join(low);
        EXPECT_EQ(order, (std::vector<std::string>{"high", "caller", "low"}));
        zova_thread_free(high);
        zova_thread_free(low);
    });
}

// Without a callback a signal returns false. With one, the callback's own result is returned, and
// the argument and registered context reach it unchanged.
TEST_F(ThreadTest, SignalAnswersThroughTheCallbackOrFalse) {
    run([] {
        struct Seen {
            uint32_t signal = 0;
            void* arg = nullptr;
            void* context = nullptr;
        } seen;
        int marker = 0;
        Body body = [] { return 0; };
        ZovaThread* thread = make_thread("Signalled", &body);
        EXPECT_FALSE(zova_thread_signal(thread, ZovaSignalExit, nullptr));
        zova_thread_set_signal_callback(
            thread,
            [](uint32_t signal, void* arg, void* context) {
                auto* s = static_cast<Seen*>(context);
                s->signal = signal;
                s->arg = arg;
                s->context = context;
                return signal == ZovaSignalCustom;
            },
            &seen);
        EXPECT_TRUE(zova_thread_signal(thread, ZovaSignalCustom, &marker));
        EXPECT_EQ(seen.signal, static_cast<uint32_t>(ZovaSignalCustom));
        EXPECT_EQ(seen.arg, &marker);
        EXPECT_EQ(seen.context, &seen);
        // The callback answers false for every signal except ZovaSignalCustom.
        EXPECT_FALSE(zova_thread_signal(thread, ZovaSignalAboutToExit, nullptr));
        zova_thread_free(thread);
    });
}

// A running thread may set its own signal callback, and that callback remains in force after the
// thread has stopped.
TEST_F(ThreadTest, RunningThreadMayReplaceItsOwnSignalCallback) {
    run([] {
        ZovaThread* thread = nullptr;
        Body body = [&] {
            zova_thread_set_signal_callback(
                thread, [](uint32_t, void*, void*) { return true; }, nullptr);
            return 0;
        };
        thread = make_thread("SelfSignal", &body);
        zova_thread_start(thread);
        zova_thread_join(thread);
        EXPECT_TRUE(zova_thread_signal(thread, ZovaSignalExit, nullptr));
        zova_thread_free(thread);
    });
}

TEST_F(ThreadTest, LocalStorageSlotZeroIsPerTaskAndFreeOfTheThreadRecord) {
    run([] {
        int value = 0;
        // seen starts non-null, so a null result proves the body actually read an empty slot.
        void* seen = &value;
        Body body = [&] {
            seen = zova_thread_local_storage_pointer_get(nullptr, 0);  // empty at start
            zova_thread_local_storage_pointer_set(nullptr, 0, &value);
            return zova_thread_local_storage_pointer_get(zova_thread_get_current_id(), 0) == &value;
        };
        EXPECT_EQ(run_thread("Tls", body), 1);
        EXPECT_EQ(seen, nullptr);
        // A null id means the current task. The value set inside the thread is not visible here on
        // the test task.
        EXPECT_EQ(zova_thread_local_storage_pointer_get(nullptr, 0), nullptr);
    });
}

// ---- Application ids -----------------------------------------------------------------------

TEST_F(ThreadTest, AppidComesFromTheCreatingThreadElseUnknownAndSystemForOtherTasks) {
    // Checks that a new ZovaThread takes the app id of the ZovaThread that created it,
    // transitively down to a grandchild. Threads created by a task that is no ZovaThread get
    // "unknown", and other tasks read "system".
    run([] {
        std::string child_appid;
        std::string grandchild_appid;
        Body grandchild = [&] {
            grandchild_appid = zova_thread_get_appid(zova_thread_get_current_id());
            return 0;
        };
        Body child = [&] {
            child_appid = zova_thread_get_appid(zova_thread_get_current_id());
            run_thread("Grandchild", grandchild);
            return 0;
        };
        ZovaThread* parent = make_thread("Child", &child);
        zova_thread_set_appid(parent, "clock");
        zova_thread_start(parent);
        zova_thread_join(parent);
        zova_thread_free(parent);
        EXPECT_EQ(child_appid, "clock");
        EXPECT_EQ(grandchild_appid, "clock");

        // The test task is no ZovaThread: its threads get "unknown", it reads "system".
        std::string orphan_appid;
        run_thread("Orphan", [&] {
            orphan_appid = zova_thread_get_appid(zova_thread_get_current_id());
            return 0;
        });
        EXPECT_EQ(orphan_appid, "unknown");
        EXPECT_STREQ(zova_thread_get_appid(zova_thread_get_current_id()), "system");
        EXPECT_STREQ(zova_thread_get_appid(kernel_task_get_idle()), "system");
        EXPECT_STREQ(zova_thread_get_appid(nullptr), "system");
    });
    // From an interrupt.
    kernel_isr_enter(1);
    // Inside an emulated interrupt the idle task still reads "system", with no name and a stack
    // space of 0, and there is no current thread.
    EXPECT_STREQ(zova_thread_get_appid(kernel_task_get_idle()), "system");
    EXPECT_EQ(zova_thread_get_name(kernel_task_get_idle()), nullptr);
    EXPECT_EQ(zova_thread_get_stack_space(kernel_task_get_idle()), 0u);
    EXPECT_EQ(zova_thread_get_current(), nullptr);
    kernel_isr_exit(false);
}

// A thread allocated before the scheduler starts belongs to the drivers.
TEST(ThreadEarlyTest, ThreadAllocatedBeforeTheSchedulerIsADriver) {
    // This test builds the kernel itself rather than using the fixture, so that the thread can be
    // allocated and started before kernel_start.
    KernelConfig config = {};
    config.clock_mode = KernelClockStepped;
    config.pin_to_one_core = true;
    kernel_init(&config);
    zova_thread_init();

    struct Seen {
        std::string appid;
        std::string name;
        bool done = false;
    } seen;
    ZovaThread* thread = zova_thread_alloc_ex(
        "Early",
        1024,
        [](void* context) {
            auto* s = static_cast<Seen*>(context);
            s->appid = zova_thread_get_appid(zova_thread_get_current_id());
            s->name = zova_thread_get_name(nullptr);
            s->done = true;
            return 0;
        },
        &seen);
    zova_thread_start(thread);
    kernel_start();
    // Drives the clock until the body marks done or the bound of 100 is reached.
    kernel_clock_run_until([](void* context) { return static_cast<Seen*>(context)->done; }, &seen, 100);
    EXPECT_TRUE(seen.done);
    EXPECT_EQ(seen.appid, "driver");
    EXPECT_EQ(seen.name, "Early");
}

// ---- Heap accounting -----------------------------------------------------------------------

TEST_F(ThreadTest, HeapBalanceIsLoggedAtErrorForALeakAndAtInfoWhenClean) {
    // The leaky body keeps a 100-byte block, for which the log is expected to report a balance of
    // 112. The clean body frees its block and is expected to report 0.
    run([] {
        void* leaked = nullptr;
        ZovaThread* leaky = zova_thread_alloc_ex(
            "Leaky",
            1024,
            [](void* context) {
                *static_cast<void**>(context) = zova_malloc(100);
                return 0;
            },
            &leaked);
        ZovaThread* clean = zova_thread_alloc_ex(
            "Clean",
            1024,
            [](void*) {
                zova_free(zova_malloc(100));
                return 0;
            },
            nullptr);
        zova_thread_enable_heap_trace(leaky);
        zova_thread_enable_heap_trace(clean);
        const uint32_t start = zova_get_tick();
        zova_thread_start(leaky);
        zova_thread_join(leaky);
        // The balance is read only after frees elsewhere had 33 ms to land.
        EXPECT_GE(zova_get_tick() - start, 33u);
        zova_thread_start(clean);
        zova_thread_join(clean);
        zova_thread_free(leaky);
        zova_thread_free(clean);
        // The leaked block is freed on the test task only after the leaky thread is freed, so it
        // still counts in that thread's logged balance.
        zova_free(leaked);
    });
    const std::string log = log_text();
    // A leak is logged at error level and a zero balance at info level.
    EXPECT_NE(log.find("[E][ZovaThread] \x1b[0mLeaky allocation balance: 112\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[I][ZovaThread] \x1b[0mClean allocation balance: 0\r\n"), std::string::npos)
        << log;
}

TEST_F(ThreadTest, OutputBufferedByATracedThreadIsNoLeakOfItsBody) {
    run([] {
        ZovaThread* thread = zova_thread_alloc_ex(
            "Printer",
            1024,
            [](void*) {
                zova_thread_set_stdout_callback([](const char*, size_t, void*) {}, nullptr);
                // The 300 characters build up a partial line in the thread's stdout buffer while
                // heap tracing is on. The expected balance of 0 shows that this buffer is not
                // charged to the body.
                for(int i = 0; i < 300; i++) zova_putchar('x');  // a long partial line
                return 0;
            },
            nullptr);
        zova_thread_enable_heap_trace(thread);
        zova_thread_start(thread);
        zova_thread_join(thread);
        zova_thread_free(thread);
    });
    EXPECT_NE(log_text().find("Printer allocation balance: 0\r\n"), std::string::npos) << log_text();
}

// One row of the heap-tracing table: the board's track mode, whether the parent is traced, and
// whether the child is expected to log its balance.
struct TrackCase {
    ZovaHalMemoryHeapTrackMode mode;
    bool parent_traced;
    bool child_traced;
};

class ThreadTrackModeTest : public ZovaTest, public ::testing::WithParamInterface<TrackCase> {};

// A child logs its allocation balance only when it is traced. The table shows the rule: None and
// Main leave the child untraced, Tree follows the parent, and All traces the child even when the
// parent is not traced.
TEST_P(ThreadTrackModeTest, BoardModeDecidesWhetherANewThreadIsTraced) {
    const TrackCase& c = GetParam();
    zova_hal_memory_set_heap_track_mode(c.mode);
    run([&] {
        Body child = [] { return 0; };
        Body parent_body = [&] {
            ZovaThread* thread = make_thread("Child", &child);
            zova_thread_start(thread);
            zova_thread_join(thread);
            zova_thread_free(thread);
            return 0;
        };
        ZovaThread* parent = make_thread("Parent", &parent_body);
        if(c.parent_traced) {
            zova_thread_enable_heap_trace(parent);
        } else {
            zova_thread_disable_heap_trace(parent);
        }
        zova_thread_start(parent);
        zova_thread_join(parent);
        zova_thread_free(parent);
    });
    const bool child_logged = log_text().find("Child allocation balance") != std::string::npos;
    EXPECT_EQ(child_logged, c.child_traced) << "mode " << c.mode;
}

INSTANTIATE_TEST_SUITE_P(
    Modes,
    ThreadTrackModeTest,
    ::testing::Values(
        TrackCase{ZovaHalMemoryHeapTrackModeNone, true, false},
        TrackCase{ZovaHalMemoryHeapTrackModeMain, true, false},
        TrackCase{ZovaHalMemoryHeapTrackModeTree, true, true},
        TrackCase{ZovaHalMemoryHeapTrackModeTree, false, false},
        TrackCase{ZovaHalMemoryHeapTrackModeAll, false, true}));

// ---- Standard streams ----------------------------------------------------------------------

struct SinkCall {
    std::string text;
    const char* data;
};

void record_sink(const char* data, size_t size, void* context) {
    // The data pointer is recorded as well as the text, so a test can tell whether a block was
    // passed through without being copied.
    static_cast<std::vector<SinkCall>*>(context)->push_back({std::string(data, size), data});
}

std::vector<std::string> texts(const std::vector<SinkCall>& calls) {
    std::vector<std::string> out;
    for(const SinkCall& call : calls) out.push_back(call.text);
    return out;
}

// stdout holds partial lines and sends them once a newline arrives, on an explicit flush, or when
// the thread ends.
TEST_F(ThreadTest, StdoutBuffersPartialLinesAndPassesNewlineBlocksThrough) {
    run([] {
        std::vector<SinkCall> calls;
        static const char kBlock[] = "xy\n";
        run_thread("Writer", [&] {
            zova_thread_set_stdout_callback(record_sink, &calls);
            EXPECT_EQ(zova_thread_stdout_write("ab", 2), 2u);
            EXPECT_TRUE(calls.empty());
            zova_thread_stdout_write("c\n", 2);  // the two buffered bytes, then the block
            EXPECT_EQ(texts(calls), (std::vector<std::string>{"ab", "c\n"}));

            zova_thread_stdout_write(kBlock, 3);  // nothing buffered: passed as it is
            // The same address arriving at the sink shows that the block was not copied into the
            // buffer.
            EXPECT_EQ(calls.back().data, kBlock);

            // Trace: "1\n" is sent at its newline and "2" is held. The printf call first sends the
            // held "2", then "7-x\n". puts appends a newline, 't' waits for the null flush, and
            // "tail" is sent when the thread ends.
            zova_thread_stdout_write("1\n2", 3);  // byte by byte: flushed at the newline
            zova_printf("%d-%s\n", 7, "x");
            zova_puts("line");
            zova_putchar('t');
            zova_thread_stdout_write(nullptr, 0);  // flushes
            zova_thread_stdout_write("tail", 4);   // flushed when the thread ends
            return 0;
        });
        EXPECT_EQ(
            texts(calls),
            (std::vector<std::string>{"ab", "c\n", "xy\n", "1\n", "2", "7-x\n", "line\n", "t", "tail"}));
    });
}

// Without a callback, stdout goes to the log. Changing the callback first flushes anything pending
// to the sink that was in place before the change.
TEST_F(ThreadTest, StdoutWithoutCallbackGoesToTheLogAndSwitchingFlushesTheOldSink) {
    run([] {
        std::vector<SinkCall> calls;
        run_thread("Writer", [&] {
            zova_printf("to the log %d\n", 1);
            zova_thread_stdout_write("pending", 7);
            zova_thread_set_stdout_callback(record_sink, &calls);  // "pending" goes to the log
            zova_printf("to the sink\n");
            zova_thread_stdout_write("rest", 4);
            zova_thread_set_stdout_callback(nullptr, nullptr);  // "rest" goes to the sink
            zova_fflush();
            return 0;
        });
        EXPECT_EQ(texts(calls), (std::vector<std::string>{"to the sink\n", "rest"}));
        // A task that is no ZovaThread writes straight through.
        zova_printf("unbuffered");
    });
    const std::string log = log_text();
    EXPECT_NE(log.find("to the log 1\n"), std::string::npos);
    EXPECT_NE(log.find("pending"), std::string::npos);
    // Text written after the sink was installed never reaches the log.
    EXPECT_EQ(log.find("to the sink"), std::string::npos);
    EXPECT_NE(log.find("unbuffered"), std::string::npos);
}

// stdin: without a callback a read returns 0 and getchar returns -1. The callback receives the
// caller's timeout, and getchar returns -1 once the callback delivers nothing.
TEST_F(ThreadTest, StdinReadsFromTheCallbackWithTheCallersTimeout) {
    run([] {
        struct Source {
            std::string data = "xyz";
            uint32_t timeout = 0;
        } source;
        run_thread("Reader", [&] {
            char buffer[8] = {};
            EXPECT_EQ(zova_thread_stdin_read(buffer, 2, 5), 0u);  // no callback
            EXPECT_EQ(zova_getchar(5), -1);
            zova_thread_set_stdin_callback(
                [](char* out, size_t size, uint32_t timeout, void* context) {
                    auto* s = static_cast<Source*>(context);
                    s->timeout = timeout;
                    const size_t count = std::min(size, s->data.size());
                    std::memcpy(out, s->data.data(), count);
                    s->data.erase(0, count);
                    return count;
                },
                &source);
            EXPECT_EQ(zova_thread_stdin_read(buffer, 2, 7), 2u);
            EXPECT_EQ(std::string(buffer, 2), "xy");
            EXPECT_EQ(source.timeout, 7u);
            EXPECT_EQ(zova_getchar(9), 'z');
            EXPECT_EQ(zova_getchar(9), -1);
            return 0;
        });
    });
}

// ---- Thread flags --------------------------------------------------------------------------

struct FlagsCase;
// Declared before FlagsCase is defined, so that Google Test uses the case name when it prints a
// parameter.
void PrintTo(const FlagsCase& c, std::ostream* os);

struct FlagsCase {
    const char* name;
    uint32_t preset;       // bits already set when the wait begins
    uint32_t flags;
    uint32_t options;
    uint32_t timeout;
    uint32_t late_tick;    // another task sets late_bits at this tick (0: never)
    uint32_t late_bits;
    uint32_t expect;       // result
    uint32_t expect_left;  // flag word afterwards
    uint32_t expect_ticks; // ticks the wait took
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadFlagsTest : public ZovaTest, public ::testing::WithParamInterface<FlagsCase> {};

// Presets bits on the waiting task and optionally starts a high-priority setter that sets more
// bits later. It then checks the wait result, the number of ticks the wait took, and the flag word
// left afterwards.
TEST_P(ThreadFlagsTest, WaitResultWordAndDuration) {
    const FlagsCase& c = GetParam();
    run([&] {
        const ZovaThreadId self = zova_thread_get_current_id();
        if(c.preset) {
            // Setting bits returns the flag word that results.
            EXPECT_EQ(zova_thread_flags_set(self, c.preset), c.preset);
        }
        if(c.late_tick) {
            // The setter has high priority, so it acts at exactly late_tick.
            spawn("Setter", ZovaThreadPriorityHigh, [&] {
                zova_delay_tick(c.late_tick);
                zova_thread_flags_set(self, c.late_bits);
            });
        }
        const uint32_t start = zova_get_tick();
        EXPECT_EQ(zova_thread_flags_wait(c.flags, c.options, c.timeout), c.expect);
        EXPECT_EQ(zova_get_tick() - start, c.expect_ticks);
        // What is left: a zero-bit set reads the word without changing it.
        EXPECT_EQ(zova_thread_flags_set(self, 0), c.expect_left);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ThreadFlagsTest,
    ::testing::Values(
        FlagsCase{"AnyPresentClearsOnlyWaitedBits", 0x5, 0x1, ZovaFlagWaitAny, 0, 0, 0, 0x5, 0x4, 0},
        FlagsCase{"NoClearKeepsBits", 0x1, 0x1, ZovaFlagNoClear, 0, 0, 0, 0x1, 0x1, 0},
        FlagsCase{"AllMissingTimeoutZeroIsResource", 0x1, 0x3, ZovaFlagWaitAll, 0, 0, 0,
                  ZovaFlagErrorResource, 0x1, 0},
        FlagsCase{"AllPartialTimesOutAndKeepsThePart", 0x1, 0x3, ZovaFlagWaitAll, 10, 0, 0,
                  ZovaFlagErrorTimeout, 0x1, 10},
        FlagsCase{"AllCompletedLater", 0x1, 0x3, ZovaFlagWaitAll, 10, 4, 0x2, 0x3, 0x0, 4},
        FlagsCase{"OtherBitsAreASpuriousWakeAndDoNotExtendTheTimeout", 0, 0x1, ZovaFlagWaitAny, 10,
                  4, 0x2, ZovaFlagErrorTimeout, 0x2, 10},
        FlagsCase{"ForeverWokenByTheBit", 0, 0x1, ZovaFlagWaitAny, ZovaWaitForever, 6, 0x3, 0x3,
                  0x2, 6},
        FlagsCase{"Bit31IsAParameterError", 0, 0x80000001u, ZovaFlagWaitAny, 10, 0, 0,
                  ZovaFlagErrorParameter, 0x0, 0}),
    [](const ::testing::TestParamInfo<FlagsCase>& p) { return std::string(p.param.name); });

TEST_F(ThreadTest, FlagsNoClearBitsSatisfyTheNextWaitAtOnce) {
    run([] {
        zova_thread_flags_set(zova_thread_get_current_id(), 0x8);
        // The wait returns at once and leaves 0x8 set.
        EXPECT_EQ(zova_thread_flags_wait(0x8, ZovaFlagNoClear, 0), 0x8u);
        // The notification was consumed, the bit was not.
        EXPECT_EQ(zova_thread_flags_wait(0x8, ZovaFlagWaitAny, 100), 0x8u);
        // The previous wait cleared 0x8, so a wait with timeout 0 reports a resource error.
        EXPECT_EQ(zova_thread_flags_wait(0x8, ZovaFlagWaitAny, 0), ZovaFlagErrorResource);
    });
}

TEST_F(ThreadTest, FlagsSetErrorsAndInterruptUse) {
    // This test drives the clock and the interrupt context directly from the test, outside run().
    ZovaThreadId waiter = nullptr;
    uint32_t result = 0;
    auto* spawned = spawn("Waiter", ZovaThreadPriorityNormal, [&] {
        waiter = zova_thread_get_current_id();
        EXPECT_EQ(zova_thread_flags_set(nullptr, 0x1), ZovaFlagErrorParameter);
        // Setting bit 31 is a parameter error, just as waiting on it is.
        EXPECT_EQ(zova_thread_flags_set(waiter, 0x80000000u), ZovaFlagErrorParameter);
        result = zova_thread_flags_wait(0x4, ZovaFlagWaitAny, ZovaWaitForever);
    });
    kernel_clock_advance(1);
    ASSERT_NE(waiter, nullptr);
    EXPECT_FALSE(finished(spawned));

    kernel_isr_enter(7);
    // Waiting inside an interrupt is refused, while setting flags from one is allowed and returns
    // the new word.
    EXPECT_EQ(zova_thread_flags_wait(0x4, ZovaFlagWaitAny, 0), ZovaFlagErrorISR);
    EXPECT_EQ(zova_thread_flags_set(waiter, 0x4), 0x4u);
    kernel_isr_exit(false);  // the caller cannot know that a task woke
    kernel_clock_run_until([](void* s) { return finished(static_cast<Spawned*>(s)); }, spawned, 10);
    EXPECT_TRUE(finished(spawned));
    EXPECT_EQ(result, 0x4u);
}

// ---- Misuse --------------------------------------------------------------------------------

struct MisuseCase {
    const char* name;
    // Expected fragment of the crash text. Cases that do not set it expect a failed zova_check.
    std::function<void()> body;  // runs on a task of priority 16
    const char* message = "zova_check failed";
};

void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

int32_t return_zero(void*) {
    return 0;
}

ZovaThread* stopped_thread() {
    // Allocated with a stack but never started, so it stays Stopped and its setters are allowed.
    return zova_thread_alloc_ex("Victim", 1024, return_zero, nullptr);
}

// A thread that stays Running until the process ends.
ZovaThread* running_thread() {
    // Waits forever on bit 0x1, which nothing sets, so the thread never leaves Running.
    ZovaThread* thread = zova_thread_alloc_ex(
        "Runner",
        1024,
        [](void*) {
            zova_thread_flags_wait(0x1, ZovaFlagWaitAny, ZovaWaitForever);
            return 0;
        },
        nullptr);
    zova_thread_start(thread);
    return thread;
}

class ThreadMisuseTest : public ZovaTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(ThreadMisuseTest, Crashes) {
    // Each case must end the process with output matching "[CRASH]" followed by the case's
    // message.
    EXPECT_DEATH(run(GetParam().body), std::string("\\[CRASH\\].*") + GetParam().message);
}

const MisuseCase kMisuseCases[] = {
    {"StackSizeAboveMaximum", [] { zova_thread_set_stack_size(stopped_thread(), 262144); }},
    {"StackSizeZero", [] { zova_thread_set_stack_size(stopped_thread(), 0); }},
    {"StackSizeNotWordMultiple", [] { zova_thread_set_stack_size(stopped_thread(), 1022); }},
    {"StackSizeOfService",
     [] {
         // A service thread's stack size cannot be changed after allocation, even while the thread
         // is stopped.
         zova_thread_set_stack_size(zova_thread_alloc_service("Svc", 1024, return_zero, nullptr), 2048);
     }},
    {"ServiceStackAboveMaximum",
     [] { zova_thread_alloc_service("Svc", 262144, return_zero, nullptr); }},
    {"PriorityAbove31",
     [] { zova_thread_set_priority(stopped_thread(), static_cast<ZovaThreadPriority>(32)); }},
    {"CurrentPriorityAbove31",
     [] { zova_thread_set_current_priority(static_cast<ZovaThreadPriority>(32)); }},
    {"SetterWhileRunning", [] { zova_thread_set_name(running_thread(), "Other"); }},
    {"SignalCallbackOfAnotherRunningThread",
     [] { zova_thread_set_signal_callback(running_thread(), nullptr, nullptr); }},
    {"NullThread", [] { zova_thread_set_name(nullptr, "x"); }},
    {"StartWithoutCallback",
     [] {
         // The stack size is set but no callback is.
         ZovaThread* thread = zova_thread_alloc();
         zova_thread_set_stack_size(thread, 1024);
         zova_thread_start(thread);
     }},
    {"StartWithoutStack", [] {
         // The callback is set but no stack size is.
         ZovaThread* thread = zova_thread_alloc();
         zova_thread_set_callback(thread, return_zero);
         zova_thread_start(thread);
     }},
    {"StartWhileRunning", [] { zova_thread_start(running_thread()); }},
    {"FreeWhileRunning", [] { zova_thread_free(running_thread()); }},
    {"FreeService",
     [] { zova_thread_free(zova_thread_alloc_service("Svc", 1024, return_zero, nullptr)); }},
    {"JoinService",
     [] { zova_thread_join(zova_thread_alloc_service("Svc", 1024, return_zero, nullptr)); }},
    {"ReturnCodeWhileRunning", [] { zova_thread_get_return_code(running_thread()); }},
    {"ServiceBodyReturns",
     [] {
         // A service body that returns must crash with the service message once the delay lets it
         // run.
         zova_thread_start(zova_thread_alloc_service("Svc", 1024, return_zero, nullptr));
         zova_delay_tick(10);
     },
     "Service threads should not return"},
    {"JoinSelf",
     [] {
         // self is static so that the captureless body can reach its own thread object and try to
         // join itself.
         static ZovaThread* self = nullptr;
         self = zova_thread_alloc_ex(
             "Self",
             1024,
             [](void*) {
                 zova_thread_join(self);
                 return 0;
             },
             nullptr);
         zova_thread_start(self);
         zova_delay_tick(10);
     }},
    {"LocalStorageIndexOne", [] { zova_thread_local_storage_pointer_get(nullptr, 1); }},
    {"StdoutCallbackOnATaskThatIsNoThread",
     [] { zova_thread_set_stdout_callback(nullptr, nullptr); }},
};

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ThreadMisuseTest,
    ::testing::ValuesIn(kMisuseCases),
    [](const ::testing::TestParamInfo<MisuseCase>& p) { return std::string(p.param.name); });

TEST_F(ThreadTest, LargestStackSizeIsAccepted) {
    run([] {
        ZovaThread* thread = zova_thread_alloc();
        // The maximum is accepted, and so is 4, a small non-zero stack size.
        zova_thread_set_stack_size(thread, ZOVA_THREAD_STACK_SIZE_MAX);
        zova_thread_set_stack_size(thread, 4);
        zova_thread_free(thread);
    });
}

TEST_F(ThreadTest, ServiceThreadTakesItsObjectFromThePool) {
    run([] {
        // A service thread takes its stack and task storage from the pool, so the pool shrinks by
        // at least both. The heap loses less than the stack size.
        const size_t pool_before = memmgr_pool_get_free();
        const size_t heap_before = memmgr_get_free_heap();
        ZovaThread* service = zova_thread_alloc_service("Svc", 4096, return_zero, nullptr);
        EXPECT_LE(memmgr_pool_get_free() + 4096 + sizeof(KernelTaskStorage), pool_before);
        // Only the line buffers and the texts come from the heap, not the stack.
        EXPECT_LT(heap_before - memmgr_get_free_heap(), 4096u);
        (void)service;
    });
}


// ---- Statistics ----------------------------------------------------------------------------

const ZovaThreadListItem* find_item(ZovaThreadList* list, ZovaThreadId task) {
    // A linear search by task id. The result is valid only until the next enumeration or the
    // list's free.
    for(size_t i = 0; i < zova_thread_list_size(list); i++) {
        const ZovaThreadListItem* item = zova_thread_list_get_at(list, i);
        if(item->task == task) return item;
    }
    return nullptr;
}

// busy allocates 100 bytes, which the traced heap reports as 112. It then runs a 20 ms busy delay
// between two enumerations and must show more than 50% CPU. Once it has ended and been joined, the
// next enumeration drops its row.
TEST_F(ThreadTest, EnumerateFillsRowsComputesCpuAndDropsEndedThreads) {
    run([] {
        ZovaThreadList* list = zova_thread_list_alloc();
        Body worker = [] {
            void* held = zova_malloc(100);
            zova_thread_flags_wait(0x1, ZovaFlagWaitAny, ZovaWaitForever);
            zova_delay_us(20000);  // keeps the CPU for 20 ms of run time
            zova_thread_flags_wait(0x2, ZovaFlagWaitAny, ZovaWaitForever);
            zova_free(held);
            return 0;
        };
        ZovaThread* busy = make_thread("Busy", &worker);
        zova_thread_set_appid(busy, "busy_app");
        zova_thread_set_priority(busy, ZovaThreadPriorityHigh);
        zova_thread_enable_heap_trace(busy);
        zova_thread_start(busy);  // runs at once and waits for 0x1
        const ZovaThreadId busy_id = zova_thread_get_id(busy);
        const ZovaThreadId self = zova_thread_get_current_id();

        ASSERT_TRUE(zova_thread_enumerate(list));
        const size_t rows = zova_thread_list_size(list);
        const ZovaThreadListItem* item = find_item(list, busy_id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->thread, busy);
        EXPECT_STREQ(item->name, "Busy");
        EXPECT_STREQ(item->app_id, "busy_app");
        EXPECT_EQ(item->priority, ZovaThreadPriorityHigh);
        EXPECT_STREQ(item->state, "Blocked");
        EXPECT_EQ(item->stack_size, 2048u);
        EXPECT_EQ(item->heap, 112u);
        // On a first enumeration the previous counter is 0, so the share stays 0.
        EXPECT_EQ(item->cpu, 0.0f);  // first sight
        EXPECT_EQ(item->tick, zova_get_tick());
        const ZovaThreadListItem* mine = find_item(list, self);
        ASSERT_NE(mine, nullptr);
        // The test task is no ZovaThread: it has no thread object, reads "system", and its
        // untraced heap reports 0.
        EXPECT_EQ(mine->thread, nullptr);
        EXPECT_STREQ(mine->app_id, "system");
        EXPECT_STREQ(mine->state, "Running");
        EXPECT_EQ(mine->heap, 0u);

        zova_thread_flags_set(busy_id, 0x1);
        ASSERT_TRUE(zova_thread_enumerate(list));
        EXPECT_EQ(zova_thread_list_size(list), rows);
        item = find_item(list, busy_id);
        ASSERT_NE(item, nullptr);
        EXPECT_GT(item->cpu, 50.0f);
        EXPECT_LE(item->cpu, 100.0f);
        EXPECT_GT(item->counter_current, item->counter_previous);
        const float isr = zova_thread_list_get_isr_time(list);
        EXPECT_GE(isr, 0.0f);
        EXPECT_LE(isr, 1.0f);

        zova_thread_flags_set(busy_id, 0x2);
        zova_thread_join(busy);
        ASSERT_TRUE(zova_thread_enumerate(list));
        EXPECT_EQ(find_item(list, busy_id), nullptr);
        EXPECT_EQ(zova_thread_list_size(list), rows - 1u);
        zova_thread_free(busy);
        zova_thread_list_free(list);
    });
}

// A raw kernel task, deleted with no tick passing, must still vanish from the next enumeration,
// because rows are dropped by enumeration count rather than by tick.
TEST_F(ThreadTest, EnumerateDropsATaskDeletedWithinTheSameTick) {
    run([] {
        // The storage is static, so it outlives the function and the task that uses it.
        static KernelTaskStorage storage;
        KernelTask* raw = kernel_task_create(
            &storage, [](void*) { kernel_task_suspend(nullptr); }, nullptr, "Raw", 20, nullptr, 64);
        ZovaThreadList* list = zova_thread_list_alloc();
        const uint32_t tick = zova_get_tick();

        ASSERT_TRUE(zova_thread_enumerate(list));
        const ZovaThreadListItem* item = find_item(list, raw);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->name, "Raw");
        EXPECT_STREQ(item->state, "Suspended");
        const size_t rows = zova_thread_list_size(list);

        kernel_task_delete(raw);
        ASSERT_TRUE(zova_thread_enumerate(list));
        EXPECT_EQ(zova_get_tick(), tick);
        EXPECT_EQ(find_item(list, raw), nullptr);
        EXPECT_EQ(zova_thread_list_size(list), rows - 1u);
        zova_thread_list_free(list);
    });
}

}  // namespace
