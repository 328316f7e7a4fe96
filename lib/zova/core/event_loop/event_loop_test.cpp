/*
 * Tests the event loop from outside, through its public calls, on virtual kernel time:
 * subscriptions to queues, semaphores, stream buffers and event flags, one-shot and periodic
 * timers, the tick, pended callbacks, custom events, stopping and misuse. Most tests run inside
 * the fixture's run() on the test task, open a loop, queue work, call run_loop() for a fixed span
 * and compare the marks recorded by callbacks against an expected trace of "name@ticks". The loop
 * is only stopped by the fixture's one-shot stopper timer, by an explicit stop, or by an
 * interrupt, so each run covers a bounded stretch of ticks. Every test unsubscribes and frees its
 * objects and timers before close(), since freeing a loop that still has subscriptions or active
 * timers crashes.
 */
#include "zova/core/event_loop/event_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"
#include "zova/core/log/log.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/message_queue.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/sync/stream_buffer.h"
#include "zova/core/thread/thread.h"

namespace {

// A loop on the test task plus a one-shot timer that stops it, so that a run covers a known
// stretch of virtual time. Everything here runs inside run().
class EventLoopTest : public ZovaTest {
public:
    // Set by open(); every other helper and most tests use it, so open() must come first inside
    // run().
    ZovaEventLoop* loop = nullptr;
    // One-shot timer whose callback stops `loop`; run_loop() restarts it each time, and a start on
    // a timer that is already running replaces the old deadline.
    ZovaEventLoopTimer* stopper = nullptr;
    // Tick count taken when the current run began; mark() subtracts it, so traces read in ticks
    // since that run_loop() call.
    KernelTick start = 0;
    std::vector<std::string> trace;

    // The stopper gets the loop itself as context, which its lambda casts back to stop that loop.
    void open() {
        loop = zova_event_loop_alloc();
        stopper = zova_event_loop_timer_alloc(
            loop, [](void* context) { zova_event_loop_stop(static_cast<ZovaEventLoop*>(context)); },
            ZovaEventLoopTimerTypeOnce, loop);
    }

    // Runs the loop for `ms` ticks from now.
    void run_loop(uint32_t ms) {
        // Read before the stopper starts so that a mark at the stopper's own deadline would show
        // exactly `ms`.
        start = kernel_tick_get();
        zova_event_loop_timer_start(stopper, ms);
        // Blocks until some stop request arrives, normally the stopper firing after `ms` ticks.
        zova_event_loop_run(loop);
    }

    // The stopper is freed before the loop because freeing a loop with an active timer crashes;
    // `loop` is reset so a stale pointer is not reused.
    void close() {
        zova_event_loop_timer_free(stopper);
        zova_event_loop_free(loop);
        loop = nullptr;
    }

    // "<name>@<ticks since the run started>"
    void mark(const std::string& name) {
        // Example: a callback fired 20 ticks after run_loop() began, named "b", records "b@20".
        trace.push_back(name + "@" + std::to_string(kernel_tick_get() - start));
    }

    // Creates a timer that records `name` in the trace when it fires. The Marker is heap-allocated
    // and owned by `markers`, so its address stays valid as the vector grows and lives until the
    // fixture is destroyed.
    ZovaEventLoopTimer* timer(const char* name, ZovaEventLoopTimerType type) {
        auto* context = new Marker{this, name};
        markers.emplace_back(context);
        return zova_event_loop_timer_alloc(
            loop, [](void* c) { static_cast<Marker*>(c)->fire(); }, type, context);
    }

private:
    // Context object for timer(): binds a name to the fixture so a plain C callback can call
    // mark().
    struct Marker {
        EventLoopTest* test;
        std::string name;
        void fire() { test->mark(name); }
    };
    // Owns every Marker made by timer(); the timers keep only raw pointers into it.
    std::vector<std::unique_ptr<Marker>> markers;
};

using Trace = std::vector<std::string>;

// ---- Subscriptions ---------------------------------------------------------------------------

struct QueueCase {
    // Used as the gtest parameter name through PrintTo and the name generator below.
    const char* name;
    // A ZovaEventLoopEvent bit set, kept as a plain integer so cases can OR flags without casts.
    uint32_t event;
    int prefill;        // messages put before subscribing
    int puts;           // messages put after subscribing, before the run
    bool take_one;      // the callback takes one message per call
    // Callback count expected over a 50-tick run.
    int expected_calls;
};
// Lets gtest print a case by its name instead of dumping raw bytes.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }


class EventLoopQueueTest : public EventLoopTest, public ::testing::WithParamInterface<QueueCase> {};

// Each case checks how many callbacks one message queue subscription gets, depending on level,
// edge and Once flags and whether messages existed before subscribing.
TEST_P(EventLoopQueueTest, CallsMatchTheTrigger) {
    const QueueCase& c = GetParam();
    // Passed to the callback as its context; it lives on run()'s stack, which outlasts the loop
    // run.
    struct Seen {
        ZovaEventLoop* loop;
        ZovaMessageQueue* queue;
        bool take_one;
        int calls = 0;
        // Records whether the item was still subscribed while its own callback ran, which
        // separates Once subscriptions from others.
        bool subscribed_during_call = false;
    };
    run([&] {
        open();
        // Eight slots, so the at most three puts of any case never block or fail.
        ZovaMessageQueue* queue = zova_message_queue_alloc(8, sizeof(uint32_t));
        uint32_t message = 7;
        for(int i = 0; i < c.prefill; i++) zova_message_queue_put(queue, &message, 0);
        // Made after the prefill and before subscribing, because a level subscription may be
        // dispatched as soon as the loop runs.
        Seen seen{loop, queue, c.take_one};
        zova_event_loop_subscribe_message_queue(
            loop, queue, static_cast<ZovaEventLoopEvent>(c.event),
            [](ZovaEventLoopObject* object, void* context) {
                Seen* s = static_cast<Seen*>(context);
                EXPECT_EQ(object, s->queue);
                s->calls++;
                s->subscribed_during_call = zova_event_loop_is_subscribed(s->loop, s->queue);
                uint32_t m;
                // Only level cases take a message; edge cases leave messages in the queue to show
                // that a high level alone does not repeat the call.
                if(s->take_one) zova_message_queue_get(s->queue, &m, 0);
            },
            &seen);
        // Puts after subscribing notify the link; before run() they can only queue the item, not
        // call it.
        for(int i = 0; i < c.puts; i++) zova_message_queue_put(queue, &message, 0);

        run_loop(50);
        EXPECT_EQ(seen.calls, c.expected_calls);
        // Once means the loop unsubscribes the item before its first callback.
        const bool once = c.event & ZovaEventLoopEventFlagOnce;
        if(seen.calls) {
            // Only checked when a call happened; the EdgePrefilledIsSilent case never sets this
            // field.
            EXPECT_EQ(seen.subscribed_during_call, !once);
        }
        EXPECT_EQ(zova_event_loop_is_subscribed(loop, queue), !once);

        // A Once item is already gone, and unsubscribing an unknown object crashes, so only the
        // other cases unsubscribe.
        if(!once) zova_event_loop_unsubscribe(loop, queue);
        zova_message_queue_free(queue);
        close();
    });
}

// Traces: LevelThreeMessages takes one of three messages per call, so the level stays high for
// three calls. EdgeCoalescesBurst puts three messages before the run, giving one call.
// LevelPrefilled finds the existing message by level. EdgePrefilledIsSilent gets no notification
// after subscribing. The Once cases stop after one call. OutOnEmptyQueue has room, so Out fires
// once.
INSTANTIATE_TEST_SUITE_P(
    EventLoop, EventLoopQueueTest,
    ::testing::Values(
        QueueCase{"LevelThreeMessages", ZovaEventLoopEventIn, 0, 3, true, 3},
        QueueCase{"EdgeCoalescesBurst", ZovaEventLoopEventIn | ZovaEventLoopEventFlagEdge, 0, 3, false, 1},
        QueueCase{"LevelPrefilled", ZovaEventLoopEventIn, 1, 0, true, 1},
        QueueCase{"EdgePrefilledIsSilent", ZovaEventLoopEventIn | ZovaEventLoopEventFlagEdge, 1, 0, false, 0},
        QueueCase{"LevelOnce", ZovaEventLoopEventIn | ZovaEventLoopEventFlagOnce, 0, 3, true, 1},
        QueueCase{"EdgeOnce", ZovaEventLoopEventIn | ZovaEventLoopEventFlagEdge | ZovaEventLoopEventFlagOnce, 0, 3, false, 1},
        QueueCase{"OutOnEmptyQueue", ZovaEventLoopEventOut | ZovaEventLoopEventFlagOnce, 0, 0, false, 1}),
    [](const ::testing::TestParamInfo<QueueCase>& param_info) { return std::string(param_info.param.name); });

// A level subscription that stays high goes behind the other waiting items each time.
TEST_F(EventLoopTest, LevelItemRequeuesBehindOtherObjects) {
    // Shared context for both callbacks, so each can reach the fixture and its own object.
    struct Ctx {
        EventLoopTest* test;
        ZovaMessageQueue* queue;
        ZovaSemaphore* semaphore;
    };
    run([&] {
        open();
        // Queue of four one-byte messages, enough for the three puts below.
        Ctx ctx{this, zova_message_queue_alloc(4, 1), zova_semaphore_alloc(1, 0)};
        zova_event_loop_subscribe_message_queue(
            loop, ctx.queue, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject*, void* c) {
                auto* x = static_cast<Ctx*>(c);
                uint8_t m;
                zova_message_queue_get(x->queue, &m, 0);
                // Records the message value, so the trace shows which of the three messages each
                // call took.
                x->test->mark("Q" + std::to_string(m));
            },
            &ctx);
        zova_event_loop_subscribe_semaphore(
            loop, ctx.semaphore, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject*, void* c) {
                auto* x = static_cast<Ctx*>(c);
                zova_semaphore_acquire(x->semaphore, 0);
                x->test->mark("S");
            },
            &ctx);
        // All four notifications happen before run, queue first; expected order Q1, S, Q2, Q3
        // shows the queue item, still high after taking message 1, re-queued behind the semaphore
        // instead of running again at once.
        for(uint8_t m = 1; m <= 3; m++) zova_message_queue_put(ctx.queue, &m, 0);
        zova_semaphore_release(ctx.semaphore);

        run_loop(10);
        EXPECT_EQ(trace, (Trace{"Q1@0", "S@0", "Q2@0", "Q3@0"}));

        zova_event_loop_unsubscribe(loop, ctx.queue);
        zova_event_loop_unsubscribe(loop, ctx.semaphore);
        zova_message_queue_free(ctx.queue);
        zova_semaphore_free(ctx.semaphore);
        close();
    });
}

// Every subscribable kind reaches its callback with its own object and context.
TEST_F(EventLoopTest, EachObjectKindWakesTheLoop) {
    // One edge subscription per object kind, all sharing one recording callback and one vector as
    // context.
    run([&] {
        open();
        // A one-slot queue is enough for the single put below.
        ZovaMessageQueue* queue = zova_message_queue_alloc(1, 1);
        ZovaStreamBuffer* stream = zova_stream_buffer_alloc(8, 1);
        ZovaSemaphore* semaphore = zova_semaphore_alloc(2, 0);
        ZovaEventFlag* flag = zova_event_flag_alloc();
        std::vector<void*> seen;
        auto record = [](ZovaEventLoopObject* object, void* context) {
            static_cast<std::vector<void*>*>(context)->push_back(object);
        };
        const auto edge = static_cast<ZovaEventLoopEvent>(
            ZovaEventLoopEventIn | ZovaEventLoopEventFlagEdge);
        // Subscribed in the order queue, stream, semaphore, flag; the notifications below come in
        // the reverse order.
        zova_event_loop_subscribe_message_queue(loop, queue, edge, record, &seen);
        zova_event_loop_subscribe_stream_buffer(loop, stream, edge, record, &seen);
        zova_event_loop_subscribe_semaphore(loop, semaphore, edge, record, &seen);
        zova_event_loop_subscribe_event_flag(loop, flag, edge, record, &seen);

        uint8_t byte = 1;
        // Notified in the order flag, semaphore, stream, queue; the expected vector matches this
        // order, not the order of subscription.
        zova_event_flag_set(flag, 0x10);
        zova_semaphore_release(semaphore);
        zova_stream_buffer_send(stream, &byte, 1, 0);
        zova_message_queue_put(queue, &byte, 0);
        run_loop(10);
        EXPECT_EQ(seen, (std::vector<void*>{flag, semaphore, stream, queue}));

        // Objects are cast to void* so one list can hold the four different pointer types for
        // zova_event_loop_unsubscribe().
        for(void* object : {(void*)queue, (void*)stream, (void*)semaphore, (void*)flag}) {
            zova_event_loop_unsubscribe(loop, object);
        }
        zova_message_queue_free(queue);
        zova_stream_buffer_free(stream);
        zova_semaphore_free(semaphore);
        zova_event_flag_free(flag);
        close();
    });
}

// Bytes below the trigger level do not wake the loop; the one that reaches it does.
TEST_F(EventLoopTest, StreamBufferWakesAtTriggerLevel) {
    // Holds the fixture and the stream so both callbacks can reach them.
    struct Ctx {
        EventLoopTest* test;
        ZovaStreamBuffer* stream;
    };
    run([&] {
        open();
        // Buffer of 16 bytes with trigger level 4, matching the expected read of 4 bytes.
        Ctx ctx{this, zova_stream_buffer_alloc(16, 4)};
        zova_event_loop_subscribe_stream_buffer(
            loop, ctx.stream, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject*, void* c) {
                auto* x = static_cast<Ctx*>(c);
                uint8_t data[16];
                // Reads up to 16 bytes without waiting; the count shows how many had piled up
                // before the wake.
                size_t got = zova_stream_buffer_receive(x->stream, data, sizeof(data), 0);
                x->test->mark("read" + std::to_string(got));
            },
            &ctx);
        // Periodic sender adds one byte every 10 ticks, at 10, 20, 30 and 40.
        ZovaEventLoopTimer* sender = zova_event_loop_timer_alloc(
            loop,
            [](void* c) {
                uint8_t byte = 0x55;
                zova_stream_buffer_send(static_cast<Ctx*>(c)->stream, &byte, 1, 0);
            },
            ZovaEventLoopTimerTypePeriodic, &ctx);
        zova_event_loop_timer_start(sender, 10);

        // 45 ticks covers four sends: the bytes at 10, 20 and 30 stay below the level of 4, the
        // fourth at 40 reaches it, so the only read is "read4@40".
        run_loop(45);
        EXPECT_EQ(trace, (Trace{"read4@40"}));

        zova_event_loop_timer_free(sender);
        zova_event_loop_unsubscribe(loop, ctx.stream);
        zova_stream_buffer_free(ctx.stream);
        close();
    });
}

// An item unsubscribed by its own callback is freed afterwards; later puts call nothing and
// the queue is free to go.
TEST_F(EventLoopTest, CallbackUnsubscribesItself) {
    // Gives the callback the loop, needed to unsubscribe, and counts its calls.
    struct Ctx {
        ZovaEventLoop* loop;
        int calls = 0;
    };
    run([&] {
        open();
        ZovaMessageQueue* queue = zova_message_queue_alloc(4, 1);
        Ctx ctx{loop};
        zova_event_loop_subscribe_message_queue(
            loop, queue, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject* object, void* c) {
                auto* x = static_cast<Ctx*>(c);
                x->calls++;
                // Unsubscribes while the item is the one being dispatched; the loop must keep the
                // item until the callback returns.
                zova_event_loop_unsubscribe(x->loop, object);
                // The subscription must read as gone at once, even inside the callback.
                EXPECT_FALSE(zova_event_loop_is_subscribed(x->loop, object));
            },
            &ctx);
        uint8_t byte = 1;
        zova_message_queue_put(queue, &byte, 0);  // stays: the level would re-queue the item
        run_loop(10);
        // The second put finds no subscriber, so the second run calls nothing and calls stays 1.
        zova_message_queue_put(queue, &byte, 0);
        run_loop(10);

        EXPECT_EQ(ctx.calls, 1);
        EXPECT_FALSE(zova_event_loop_is_subscribed(loop, queue));
        zova_message_queue_free(queue);
        close();
    });
}

// ---- Timers ----------------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    // Timer calls made on a one-shot timer named "t" before the loop runs; the loop then runs 100
    // ticks.
    std::function<void(ZovaEventLoopTimer*)> requests;  // before the loop runs
    Trace expected;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }


class EventLoopRequestTest : public EventLoopTest,
                             public ::testing::WithParamInterface<RequestCase> {};

// Checks that start and stop requests made before the first run resolve to the last one.
TEST_P(EventLoopRequestTest, RequestsBeforeRun) {
    run([&] {
        open();
        ZovaEventLoopTimer* t = timer("t", ZovaEventLoopTimerTypeOnce);
        GetParam().requests(t);
        run_loop(100);
        EXPECT_EQ(trace, GetParam().expected);
        zova_event_loop_timer_free(t);
        close();
    });
}

// StartThenStop leaves nothing to fire; SecondStartWins replaces 10 with 30, so "t@30";
// StopThenStart stops a timer that is not running and then starts it at 20, giving "t@20".
INSTANTIATE_TEST_SUITE_P(
    EventLoop, EventLoopRequestTest,
    ::testing::Values(
        RequestCase{"StartThenStop",
                    [](ZovaEventLoopTimer* timer) {
                        zova_event_loop_timer_start(timer, 10);
                        zova_event_loop_timer_stop(timer);
                    },
                    {}},
        RequestCase{"SecondStartWins",
                    [](ZovaEventLoopTimer* timer) {
                        zova_event_loop_timer_start(timer, 10);
                        zova_event_loop_timer_start(timer, 30);
                    },
                    {"t@30"}},
        RequestCase{"StopThenStart",
                    [](ZovaEventLoopTimer* timer) {
                        zova_event_loop_timer_stop(timer);
                        zova_event_loop_timer_start(timer, 20);
                    },
                    {"t@20"}}),
    [](const ::testing::TestParamInfo<RequestCase>& param_info) { return std::string(param_info.param.name); });

// A periodic timer stalled over several periods fires once, then goes on on its own grid.
TEST_F(EventLoopTest, LatePeriodicTimerFiresOnceAndKeepsPhase) {
    // Periodic timer of 100 ticks and a one-shot timer at 20 whose callback blocks the loop for
    // 350 ticks.
    run([&] {
        open();
        ZovaEventLoopTimer* periodic = timer("p", ZovaEventLoopTimerTypePeriodic);
        ZovaEventLoopTimer* stall = zova_event_loop_timer_alloc(
            loop, [](void*) { kernel_task_delay(350); }, ZovaEventLoopTimerTypeOnce, nullptr);
        zova_event_loop_timer_start(periodic, 100);
        zova_event_loop_timer_start(stall, 20);

        run_loop(550);
        // At 370 the deadlines 100, 200 and 300 have all passed, yet "p" fires only once at 370;
        // it then fires at 400 and 500, the same grid of multiples of 100 as before the stall.
        EXPECT_EQ(trace, (Trace{"p@370", "p@400", "p@500"}));
        EXPECT_TRUE(zova_event_loop_timer_is_running(periodic));
        EXPECT_EQ(zova_event_loop_timer_get_interval(periodic), 100u);
        // Run ends at 550 and the next point on the grid is 600, so 50 ticks remain.
        EXPECT_EQ(zova_event_loop_timer_get_remaining_time(periodic), 50u);

        zova_event_loop_timer_free(periodic);
        zova_event_loop_timer_free(stall);
        close();
    });
}

// Equal deadlines fire in start order, one per pass, and sooner timers go first.
TEST_F(EventLoopTest, TimersFireByDeadlineThenStartOrder) {
    // Four one-shot timers: b at 20, and a, c and d at 50, started in that order.
    run([&] {
        open();
        ZovaEventLoopTimer* a = timer("a", ZovaEventLoopTimerTypeOnce);
        ZovaEventLoopTimer* b = timer("b", ZovaEventLoopTimerTypeOnce);
        ZovaEventLoopTimer* c = timer("c", ZovaEventLoopTimerTypeOnce);
        ZovaEventLoopTimer* d = timer("d", ZovaEventLoopTimerTypeOnce);
        zova_event_loop_timer_start(a, 50);
        zova_event_loop_timer_start(b, 20);
        zova_event_loop_timer_start(c, 50);
        zova_event_loop_timer_start(d, 50);

        run_loop(60);
        // b fires first by deadline; a, c and d share tick 50 and fire in the order they were
        // started.
        EXPECT_EQ(trace, (Trace{"b@20", "a@50", "c@50", "d@50"}));
        EXPECT_FALSE(zova_event_loop_timer_is_running(a));
        // A fired one-shot timer is no longer running and reports no remaining time.
        EXPECT_EQ(zova_event_loop_timer_get_remaining_time(a), 0u);

        for(ZovaEventLoopTimer* t : {a, b, c, d}) zova_event_loop_timer_free(t);
        close();
    });
}

// A request made after the loop last woke wins over an expiry that falls due meanwhile: a
// stopped or freed timer does not fire on its old deadline, a restarted one counts anew.
struct LateRequestCase {
    const char* name;
    // A plain function pointer, so a case can hand in a library call directly and the test can
    // compare it against zova_event_loop_timer_free.
    void (*request)(ZovaEventLoopTimer* timer);
    Trace expected;
};
void PrintTo(const LateRequestCase& c, std::ostream* os) { *os << c.name; }


class EventLoopLateRequestTest : public EventLoopTest,
                                 public ::testing::WithParamInterface<LateRequestCase> {};

// Checks that a request made during a long callback wins over a deadline that passed meanwhile.
TEST_P(EventLoopLateRequestTest, RequestBeatsExpiryInSamePass) {
    // Context for both the queue callback and the poster timer.
    struct Ctx {
        ZovaMessageQueue* queue;
        ZovaEventLoopTimer* target;
        void (*request)(ZovaEventLoopTimer*);
    };
    run([&] {
        open();
        Ctx ctx{zova_message_queue_alloc(1, 1), timer("t", ZovaEventLoopTimerTypeOnce),
                GetParam().request};
        // At tick 5 a message arrives; its callback runs for 20 ticks, past the timer's
        // deadline at 10, and then makes the request.
        zova_event_loop_subscribe_message_queue(
            loop, ctx.queue, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject*, void* c) {
                auto* x = static_cast<Ctx*>(c);
                uint8_t m;
                zova_message_queue_get(x->queue, &m, 0);
                // Blocks the loop from tick 5 to 25, past the target's deadline at 10, before the
                // request is made.
                kernel_task_delay(20);
                x->request(x->target);
            },
            &ctx);
        // One-shot timer that puts a message at tick 5 to start the long callback.
        ZovaEventLoopTimer* poster = zova_event_loop_timer_alloc(
            loop,
            [](void* c) {
                uint8_t m = 1;
                zova_message_queue_put(static_cast<Ctx*>(c)->queue, &m, 0);
            },
            ZovaEventLoopTimerTypeOnce, &ctx);
        // Target due at tick 10, after the poster at 5, so the long callback starts first.
        zova_event_loop_timer_start(ctx.target, 10);
        zova_event_loop_timer_start(poster, 5);

        run_loop(100);
        EXPECT_EQ(trace, GetParam().expected);

        // In the Free case the callback already freed the target, and a request after free
        // crashes, so it is not freed again.
        if(GetParam().request != zova_event_loop_timer_free) zova_event_loop_timer_free(ctx.target);
        zova_event_loop_timer_free(poster);
        zova_event_loop_unsubscribe(loop, ctx.queue);
        zova_message_queue_free(ctx.queue);
        close();
    });
}

// Stop and Free leave nothing to fire. Restart happens at tick 25 with the interval of 10, so the
// timer fires at 35, not at its old deadline of 10.
INSTANTIATE_TEST_SUITE_P(
    EventLoop, EventLoopLateRequestTest,
    ::testing::Values(
        LateRequestCase{"Stop", zova_event_loop_timer_stop, {}},
        LateRequestCase{"Restart", zova_event_loop_timer_restart, {"t@35"}},
        LateRequestCase{"Free", zova_event_loop_timer_free, {}}),
    [](const ::testing::TestParamInfo<LateRequestCase>& param_info) { return std::string(param_info.param.name); });

// The tick keeps its phase: after a stall it catches up one call per pass.
TEST_F(EventLoopTest, TickKeepsPhaseAfterStall) {
    // Counts tick calls so only the first one stalls.
    struct Ctx {
        EventLoopTest* test;
        int calls = 0;
    };
    run([&] {
        open();
        Ctx ctx{this};
        zova_event_loop_tick_set(
            loop, 10,
            [](void* c) {
                auto* x = static_cast<Ctx*>(c);
                x->test->mark("tick");
                // The first tick at 10 blocks for 25 ticks, so the loop next wakes at 35.
                if(++x->calls == 1) kernel_task_delay(25);
            },
            &ctx);
        run_loop(55);
        // Tick points 20 and 30 were missed during the stall; each gets its own call at 35, one
        // per pass, then the grid goes on at 40 and 50 before the run ends at 55.
        EXPECT_EQ(trace, (Trace{"tick@10", "tick@35", "tick@35", "tick@40", "tick@50"}));

        // An interval of 0 with a null callback turns the tick off; with a non-null callback an
        // interval of 0 crashes instead.
        zova_event_loop_tick_set(loop, 0, nullptr, nullptr);
        trace.clear();
        run_loop(30);
        // No tick fires during the 30-tick run once it is turned off.
        EXPECT_TRUE(trace.empty());
        close();
    });
}

// ---- Pending calls and custom events ---------------------------------------------------------

TEST_F(EventLoopTest, PendedDuringProcessingRunsInSamePassBeforeCustom) {
    // Custom events set twice before run must be merged, and a callback pended by another pended
    // callback must run before the custom callback.
    run([&] {
        open();
        // Custom bits are set before the callback is installed; they must wait until the run
        // delivers them.
        zova_event_loop_set_custom_event(loop, 0x1);
        zova_event_loop_pend_callback(
            loop,
            [](void* c) {
                auto* t = static_cast<EventLoopTest*>(c);
                t->mark("a");
                // Pended while the pending queue is being processed; it still runs in the same
                // pass.
                zova_event_loop_pend_callback(
                    t->loop, [](void* c2) { static_cast<EventLoopTest*>(c2)->mark("b"); }, t);
            },
            this);
        zova_event_loop_set_custom_event(loop, 0x4);
        zova_event_loop_set_custom_event_callback(
            loop,
            [](uint32_t events, void* c) {
                // The custom callback receives all bits set so far at once.
                static_cast<EventLoopTest*>(c)->mark("custom" + std::to_string(events));
            },
            this);
        run_loop(10);
        // Bits 0x1 and 0x4 merge to 5, and all three marks fall at tick 0 because no timer is
        // involved.
        EXPECT_EQ(trace, (Trace{"a@0", "b@0", "custom5@0"}));
        close();
    });
}

// ---- Stop ------------------------------------------------------------------------------------

// A stop from an interrupt ends the run at the next wake without dispatching the rest of that
// wake; everything survives, and the next run picks up the event that came with the stop.
TEST_F(EventLoopTest, StopFromInterruptKeepsWorkForNextRun) {
    // Shared between the loop task and the test body; the *_after_stop fields are filled between
    // the two runs, with -1 or false meaning the first run has not returned yet.
    struct Shared {
        ZovaEventLoop* loop = nullptr;
        ZovaMessageQueue* queue = nullptr;
        int messages = 0;
        int ticks = 0;
        int ticks_after_stop = -1;
        int messages_after_stop = -1;
        bool subscribed_after_stop = false;
        bool timer_running_after_stop = false;
    } s;
    // The loop runs on its own spawned task so the test body can drive virtual time and act as an
    // interrupt.
    auto* task = spawn("loop", 16, [&] {
        s.loop = zova_event_loop_alloc();
        s.queue = zova_message_queue_alloc(4, 1);
        zova_event_loop_subscribe_message_queue(
            s.loop, s.queue, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject*, void* c) {
                auto* x = static_cast<Shared*>(c);
                uint8_t m;
                zova_message_queue_get(x->queue, &m, 0);
                x->messages++;
            },
            &s);
        ZovaEventLoopTimer* periodic = zova_event_loop_timer_alloc(
            s.loop, [](void* c) { static_cast<Shared*>(c)->ticks++; },
            ZovaEventLoopTimerTypePeriodic, &s);
        // Periodic timer every 10 ticks: at 10, 20, 30 and so on.
        zova_event_loop_timer_start(periodic, 10);

        // First run; it returns only after the stop below.
        zova_event_loop_run(s.loop);
        s.ticks_after_stop = s.ticks;
        s.messages_after_stop = s.messages;
        s.subscribed_after_stop = zova_event_loop_is_subscribed(s.loop, s.queue);
        s.timer_running_after_stop = zova_event_loop_timer_is_running(periodic);

        // Second run on the same loop with its subscription and timer still in place.
        zova_event_loop_run(s.loop);
        zova_event_loop_timer_free(periodic);
        zova_event_loop_unsubscribe(s.loop, s.queue);
        zova_message_queue_free(s.queue);
        zova_event_loop_free(s.loop);
    });

    // Time moves to 25, so the timer has fired at 10 and 20.
    kernel_clock_advance(25);
    EXPECT_EQ(s.ticks, 2);

    // The message put and the stop both happen inside one simulated interrupt, so the loop sees
    // them in the same wake.
    kernel_isr_enter(7);
    uint8_t m = 1;
    EXPECT_EQ(zova_message_queue_put(s.queue, &m, 0), ZovaStatusOk);
    zova_event_loop_stop(s.loop);
    kernel_isr_exit(true);
    // Time moves to 26; the loop wakes, ends the first run without calling the queue callback, and
    // the second run handles the message.
    kernel_clock_advance(1);

    // The first run returned before the message callback ran.
    EXPECT_EQ(s.messages_after_stop, 0);
    EXPECT_EQ(s.ticks_after_stop, 2);
    EXPECT_TRUE(s.subscribed_after_stop);
    EXPECT_TRUE(s.timer_running_after_stop);
    // The second run handled the message at once, and the timer kept its grid.
    EXPECT_EQ(s.messages, 1);
    // Time moves to 35; the timer fired at 30, still on its 10-tick grid, so ticks is 3.
    kernel_clock_advance(9);
    EXPECT_EQ(s.ticks, 3);

    kernel_isr_enter(7);
    // A second interrupt stop ends the second run so the task can clean up and finish.
    zova_event_loop_stop(s.loop);
    kernel_isr_exit(true);
    kernel_clock_advance(1);
    EXPECT_TRUE(finished(task));
}

// Work pended in the same wake as a stop is not lost.
TEST_F(EventLoopTest, StopKeepsPendingAndCustomWorkOfTheSameWake) {
    // A pended callback requests stop and a custom event in the same pass; the stop ends the run,
    // and the custom bits wait for the next run.
    run([&] {
        open();
        zova_event_loop_set_custom_event_callback(
            loop, [](uint32_t events, void* c) {
                static_cast<EventLoopTest*>(c)->mark("custom" + std::to_string(events));
            },
            this);
        zova_event_loop_pend_callback(
            loop,
            [](void* c) {
                auto* t = static_cast<EventLoopTest*>(c);
                zova_event_loop_stop(t->loop);
                zova_event_loop_set_custom_event(t->loop, 0x2);
            },
            this);
        // The stop comes from the pending callback, well before the stopper's 100 ticks.
        run_loop(100);
        EXPECT_TRUE(trace.empty());
        // The first run ended at once, with no time passing and no custom callback called.
        EXPECT_EQ(kernel_tick_get() - start, 0u);

        // The next run delivers the stored bit 0x2 at tick 0.
        run_loop(10);
        EXPECT_EQ(trace, (Trace{"custom2@0"}));
        close();
    });
}

// Allocating another loop on the same thread clears the wake-up word; the first loop still
// finds the event that was waiting for it when it runs.
TEST_F(EventLoopTest, RunPicksUpWorkWhoseWakeWasCleared) {
    run([&] {
        open();
        ZovaMessageQueue* queue = zova_message_queue_alloc(1, 1);
        uint8_t m = 1;
        // The queue holds a message before subscribing, so the item is waiting as soon as it
        // subscribes.
        zova_message_queue_put(queue, &m, 0);
        zova_event_loop_subscribe_message_queue(
            loop, queue, ZovaEventLoopEventIn,
            [](ZovaEventLoopObject* object, void* c) {
                uint8_t x;
                zova_message_queue_get(static_cast<ZovaMessageQueue*>(object), &x, 0);
                static_cast<EventLoopTest*>(c)->mark("q");
            },
            this);
        zova_event_loop_pend_callback(
            loop, [](void* c) { static_cast<EventLoopTest*>(c)->mark("p"); }, this);

        // A second loop on the same thread is allocated and freed right away.
        zova_event_loop_free(zova_event_loop_alloc());

        run_loop(10);
        // Both kinds of work still run; the subscription callback comes before the pended callback
        // in the same pass.
        EXPECT_EQ(trace, (Trace{"q@0", "p@0"}));
        zova_event_loop_unsubscribe(loop, queue);
        zova_message_queue_free(queue);
        close();
    });
}

// A ZovaThread without a signal handler gets one for the run: the exit signal stops the loop.
TEST_F(EventLoopTest, ExitSignalStopsLoopOfZovaThread) {
    struct Shared {
        bool handler_cleared = false;
    } s;
    ZovaThread* thread = nullptr;
    run([&] {
        // A ZovaThread that runs a loop with no other way out than a signal.
        thread = zova_thread_alloc_ex(
            "looper", 4096,
            [](void* c) -> int32_t {
                ZovaEventLoop* l = zova_event_loop_alloc();
                zova_event_loop_run(l);
                // Read after run returns, to check that the handler installed for the run was
                // removed again.
                static_cast<Shared*>(c)->handler_cleared =
                    zova_thread_get_signal_callback(zova_thread_get_current()) == nullptr;
                zova_event_loop_free(l);
                return 0;
            },
            &s);
        zova_thread_start(thread);
        // Lets the thread reach zova_event_loop_run before signals are sent.
        kernel_task_delay(5);
        // A custom signal is not handled by the loop's handler, so the call returns false.
        EXPECT_FALSE(zova_thread_signal(thread, ZovaSignalCustom, nullptr));
        // The exit signal is handled and stops the loop, so the thread can return and be joined.
        EXPECT_TRUE(zova_thread_signal(thread, ZovaSignalExit, nullptr));
        zova_thread_join(thread);
        zova_thread_free(thread);
    });
    EXPECT_TRUE(s.handler_cleared);
}

TEST_F(EventLoopTest, FreeLogsUnprocessedBits) {
    // Debug level is needed for the message checked at the end to be logged.
    zova_log_set_level(ZovaLogLevelDebug);
    run([&] {
        ZovaEventLoop* l = zova_event_loop_alloc();
        // Sets a custom bit that is never delivered, since the loop never runs.
        zova_event_loop_set_custom_event(l, 1);
        zova_event_loop_free(l);
    });
    // 0x10 is ZovaEventLoopFlagCustom, the wake-up bit left set by the custom event.
    EXPECT_NE(log_text().find("Some events were not processed: 0x10"), std::string::npos);
}

// ---- Misuse ----------------------------------------------------------------------------------

struct MisuseCase {
    const char* name;
    // Receives a fresh loop; the process is expected to die before it is freed.
    void (*misuse)(ZovaEventLoop* loop);
};
// Lets gtest print a misuse case by its name.
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }


class EventLoopDeathTest : public EventLoopTest, public ::testing::WithParamInterface<MisuseCase> {};

void noop_event(ZovaEventLoopObject*, void*) {}
void noop(void*) {}

TEST_P(EventLoopDeathTest, Crashes) {
    // Each misuse runs in a death-test child and must end in a failed zova_check.
    EXPECT_DEATH(run([&] { GetParam().misuse(zova_event_loop_alloc()); }), "zova_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    EventLoop, EventLoopDeathTest,
    ::testing::Values(
        MisuseCase{"FreeWhileRunning",
                   [](ZovaEventLoop* loop) {
                       // A pended callback frees the loop from inside its own run.
                       zova_event_loop_pend_callback(
                           loop, [](void* l) { zova_event_loop_free(static_cast<ZovaEventLoop*>(l)); },
                           loop);
                       zova_event_loop_run(loop);
                   }},
        MisuseCase{"FreeWithActiveTimer",
                   [](ZovaEventLoop* loop) {
                       // A started, active timer makes the following free of the loop fail.
                       ZovaEventLoopTimer* timer =
                           zova_event_loop_timer_alloc(loop, noop, ZovaEventLoopTimerTypeOnce, nullptr);
                       zova_event_loop_timer_start(timer, 100);
                       zova_event_loop_free(loop);
                   }},
        MisuseCase{"FreeWithSubscription",
                   [](ZovaEventLoop* loop) {
                       // The semaphore is still subscribed when the loop is freed.
                       ZovaSemaphore* s = zova_semaphore_alloc(1, 0);
                       zova_event_loop_subscribe_semaphore(loop, s, ZovaEventLoopEventIn, noop_event, nullptr);
                       zova_event_loop_free(loop);
                   }},
        MisuseCase{"RequestAfterTimerFree",
                   [](ZovaEventLoop* loop) {
                       // Freed before its first start, so the start request reaches a freed timer.
                       ZovaEventLoopTimer* timer =
                           zova_event_loop_timer_alloc(loop, noop, ZovaEventLoopTimerTypeOnce, nullptr);
                       zova_event_loop_timer_free(timer);
                       zova_event_loop_timer_start(timer, 10);
                   }},
        MisuseCase{"SubscribeTwice",
                   [](ZovaEventLoop* loop) {
                       // The second subscribe on the same loop and object fails even though it is
                       // for Out, not In.
                       ZovaSemaphore* s = zova_semaphore_alloc(1, 0);
                       zova_event_loop_subscribe_semaphore(loop, s, ZovaEventLoopEventIn, noop_event, nullptr);
                       zova_event_loop_subscribe_semaphore(loop, s, ZovaEventLoopEventOut, noop_event, nullptr);
                   }},
        MisuseCase{"SecondInSubscriberOnAnotherLoop",
                   [](ZovaEventLoop* loop) {
                       // The second loop also subscribes to In on the same semaphore; one In
                       // subscriber per object holds across all loops.
                       ZovaSemaphore* s = zova_semaphore_alloc(1, 0);
                       zova_event_loop_subscribe_semaphore(loop, s, ZovaEventLoopEventIn, noop_event, nullptr);
                       zova_event_loop_subscribe_semaphore(
                           zova_event_loop_alloc(), s, ZovaEventLoopEventIn, noop_event, nullptr);
                   }},
        MisuseCase{"BothDirections",
                   [](ZovaEventLoop* loop) {
                       // ZovaEventLoopEventMask sets both In and Out in one subscription, which is
                       // refused.
                       ZovaSemaphore* s = zova_semaphore_alloc(1, 0);
                       zova_event_loop_subscribe_semaphore(
                           loop, s, ZovaEventLoopEventMask, noop_event, nullptr);
                   }},
        MisuseCase{"UnsubscribeUnknown",
                   [](ZovaEventLoop* loop) {
                       // The semaphore was never subscribed to this loop.
                       ZovaSemaphore* s = zova_semaphore_alloc(1, 0);
                       zova_event_loop_unsubscribe(loop, s);
                   }},
        MisuseCase{"NullPendingCallback",
                   [](ZovaEventLoop* loop) { zova_event_loop_pend_callback(loop, nullptr, nullptr); }},
        MisuseCase{"TickWithoutInterval",
                   [](ZovaEventLoop* loop) { zova_event_loop_tick_set(loop, 0, noop, nullptr); }},
        MisuseCase{"TimerOfBadType",
                   [](ZovaEventLoop* loop) {
                       // The cast value is not one of the timer types used elsewhere here, and
                       // allocation is expected to refuse it.
                       zova_event_loop_timer_alloc(loop, noop, static_cast<ZovaEventLoopTimerType>(2), nullptr);
                   }}),
    [](const ::testing::TestParamInfo<MisuseCase>& param_info) { return std::string(param_info.param.name); });

// Owner-thread operations from another thread crash.
TEST_F(EventLoopTest, ForeignThreadDeathTest) {
    // The loop is allocated in one run() call and used in a second one, and the pend call must
    // fail the owner check.
    EXPECT_DEATH(
        {
            ZovaEventLoop* other = nullptr;
            run([&] { other = zova_event_loop_alloc(); });
            run([&] { zova_event_loop_pend_callback(other, noop, nullptr); });
        },
        "zova_check failed");
}

}  // namespace
