// Levels and notifications of the four subscribable types, watched by real event loops.
#include "zova/core/sync/event_loop_contracts.h"

#include <functional>
#include <vector>

#include "testing/zova_fixture.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/message_queue.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/sync/stream_buffer.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

// Common shape of the typed zova_event_loop_subscribe_* functions, so a Kind can hold any of them
// behind a void* object.
typedef void (*Subscribe)(ZovaEventLoop*, void*, ZovaEventLoopEvent, ZovaEventLoopEventCallback, void*);

// Bundles allocation, subscription, release and the event-loop contract of one object type so the
// same tables and helpers drive all four types.
struct Kind {
    const char* name;
    std::function<void*()> alloc;
    Subscribe subscribe;
    std::function<void(void*)> free;
    const ZovaEventLoopContract* contract;
};

// Room for two uint32_t messages, so the second put fills the queue.
const Kind queue_kind = {
    "message queue",
    [] { return static_cast<void*>(zova_message_queue_alloc(2, sizeof(uint32_t))); },
    [](ZovaEventLoop* loop, void* object, ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback,
       void* context) {
        zova_event_loop_subscribe_message_queue(loop, static_cast<ZovaMessageQueue*>(object), event, callback, context);
    },
    [](void* object) { zova_message_queue_free(static_cast<ZovaMessageQueue*>(object)); },
    &zova_message_queue_event_loop_contract,
};

// Eight bytes of space; the steps show In is not raised until 4 bytes are held.
const Kind stream_kind = {
    "stream buffer",
    [] { return static_cast<void*>(zova_stream_buffer_alloc(8, 4)); },
    [](ZovaEventLoop* loop, void* object, ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback,
       void* context) {
        zova_event_loop_subscribe_stream_buffer(loop, static_cast<ZovaStreamBuffer*>(object), event, callback, context);
    },
    [](void* object) { zova_stream_buffer_free(static_cast<ZovaStreamBuffer*>(object)); },
    &zova_stream_buffer_event_loop_contract,
};

// The steps show it starts at 1 with a maximum of 2, so one release reaches the maximum.
const Kind semaphore_kind = {
    "semaphore",
    [] { return static_cast<void*>(zova_semaphore_alloc(2, 1)); },
    [](ZovaEventLoop* loop, void* object, ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback,
       void* context) {
        zova_event_loop_subscribe_semaphore(loop, static_cast<ZovaSemaphore*>(object), event, callback, context);
    },
    [](void* object) { zova_semaphore_free(static_cast<ZovaSemaphore*>(object)); },
    &zova_semaphore_event_loop_contract,
};

const Kind flag_kind = {
    "event flag",
    [] { return static_cast<void*>(zova_event_flag_alloc()); },
    [](ZovaEventLoop* loop, void* object, ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback,
       void* context) {
        zova_event_loop_subscribe_event_flag(loop, static_cast<ZovaEventFlag*>(object), event, callback, context);
    },
    [](void* object) { zova_event_flag_free(static_cast<ZovaEventFlag*>(object)); },
    &zova_event_flag_event_loop_contract,
};

// One edge-triggered subscriber on its own loop and thread, above the test's priority, so it
// runs as soon as it is notified.
struct Watcher {
    ZovaEventLoop* loop = nullptr;
    int calls = 0;
    uint32_t flag_word = 0;  // the word an event flag had when the callback ran

    // Only counts notifications; the object is not needed.
    static void callback(ZovaEventLoopObject* object, void* context) {
        Watcher* watcher = static_cast<Watcher*>(context);
        watcher->calls++;
        (void)object;
    }
    // Records the word seen inside the callback, showing whether the bits were already set when
    // the loop was woken.
    static void flag_callback(ZovaEventLoopObject* object, void* context) {
        callback(object, context);
        static_cast<Watcher*>(context)->flag_word = zova_event_flag_get(static_cast<ZovaEventFlag*>(object));
    }
};

class ContractTest : public ZovaTest {
protected:
    void* object = nullptr;
    Watcher in, out;
    Spawned* in_thread = nullptr;
    Spawned* out_thread = nullptr;

    // Spawns a priority-17 thread that owns its own loop, subscribes edge-triggered for one
    // direction and runs until stopped. Unsubscribing before the loop is freed matters: freeing
    // the object while it is still watched crashes, as FreeCrashesWhileWatched checks. The flag
    // callback is chosen by comparing contract addresses.
    Spawned* watch(const Kind& kind, Watcher& watcher, ZovaEventLoopEvent event) {
        ZovaEventLoopEventCallback callback = kind.contract == &zova_event_flag_event_loop_contract
                                                  ? Watcher::flag_callback
                                                  : Watcher::callback;
        // `kind` and `watcher` are captured by reference; both are globals or fixture members, so
        // they outlive the thread.
        return spawn("watcher", 17, [this, &kind, &watcher, event, callback] {
            watcher.loop = zova_event_loop_alloc();
            kind.subscribe(
                watcher.loop, object,
                static_cast<ZovaEventLoopEvent>(event | ZovaEventLoopEventFlagEdge), callback, &watcher);
            zova_event_loop_run(watcher.loop);
            zova_event_loop_unsubscribe(watcher.loop, object);
            zova_event_loop_free(watcher.loop);
        });
    }

    // Watches a new object of `kind` for the directions in `events`.
    void start(const Kind& kind, uint32_t events = ZovaEventLoopEventMask) {
        // Cleared so finish only stops loops started by this call.
        in_thread = out_thread = nullptr;
        run([&] { object = kind.alloc(); });
        if(events & ZovaEventLoopEventIn) in_thread = watch(kind, in, ZovaEventLoopEventIn);
        if(events & ZovaEventLoopEventOut) out_thread = watch(kind, out, ZovaEventLoopEventOut);
        // Lets the watcher threads subscribe and enter their loops before any operation runs.
        kernel_wait_idle();
    }

    // Stops both loops, waits until their threads have unsubscribed and ended, and only then frees
    // the object, since free crashes while a link is still attached.
    void finish(const Kind& kind) {
        run([&] {
            if(in_thread) zova_event_loop_stop(in.loop);
            if(out_thread) zova_event_loop_stop(out.loop);
        });
        kernel_wait_idle();
        ASSERT_TRUE((!in_thread || finished(in_thread)) && (!out_thread || finished(out_thread)));
        run([&] { kind.free(object); });
    }
};

// Expected notifications raised by one operation and the In and Out levels it leaves.
struct Step {
    const char* name;
    std::function<void(void*)> operation;
    int in_calls;  // notifications the step raises
    int out_calls;
    bool in_level;  // levels afterwards
    bool out_level;
};

struct Case {
    const Kind* kind;
    std::vector<Step> steps;
};

// Shared buffers for the operations; only their sizes matter. `bytes` holds 16 bytes, enough for
// the largest send of 8.
uint32_t word = 7;
char bytes[16] = "0123456789abcde";

ZovaMessageQueue* queue_of(void* object) { return static_cast<ZovaMessageQueue*>(object); }
ZovaStreamBuffer* stream_of(void* object) { return static_cast<ZovaStreamBuffer*>(object); }
ZovaSemaphore* semaphore_of(void* object) { return static_cast<ZovaSemaphore*>(object); }
ZovaEventFlag* flag_of(void* object) { return static_cast<ZovaEventFlag*>(object); }

// Queue: the first put raises In, the second fills the queue and drops Out, and a failed put
// raises nothing because notifications follow only success; gets mirror this on Out. Stream: 3
// bytes stay below the trigger, one more reaches 4 and raises In, a send of 8 into the remaining 4
// bytes leaves it full, then two receives of 6 take 6 and then the last 2.
const std::vector<Case>& cases() {
    // Semaphore: release to 2 raises In and drops Out, a further release fails silently, and
    // acquires raise Out down to 0. Flag: setting 0 or clearing an unset bit raises nothing;
    // setting all bits drops Out; clearing 0xFFFFFE raises Out and keeps bit 0; a NoClear wait
    // still raises Out; a clearing wait empties the word and drops In.
    static const std::vector<Case> all = {
        {&queue_kind,
         {
             {"put", [](void* o) { zova_message_queue_put(queue_of(o), &word, 0); }, 1, 0, true, true},
             {"put to full", [](void* o) { zova_message_queue_put(queue_of(o), &word, 0); }, 1, 0, true, false},
             {"failed put", [](void* o) { zova_message_queue_put(queue_of(o), &word, 0); }, 0, 0, true, false},
             {"get", [](void* o) { zova_message_queue_get(queue_of(o), &word, 0); }, 0, 1, true, true},
             {"get to empty", [](void* o) { zova_message_queue_get(queue_of(o), &word, 0); }, 0, 1, false, true},
             {"failed get", [](void* o) { zova_message_queue_get(queue_of(o), &word, 0); }, 0, 0, false, true},
         }},
        {&stream_kind,
         {
             {"send below trigger", [](void* o) { zova_stream_buffer_send(stream_of(o), bytes, 3, 0); }, 0, 0, true,
              true},
             {"send to trigger", [](void* o) { zova_stream_buffer_send(stream_of(o), bytes, 1, 0); }, 1, 0, true, true},
             {"send to full", [](void* o) { zova_stream_buffer_send(stream_of(o), bytes, 8, 0); }, 1, 0, true, false},
             {"failed send", [](void* o) { zova_stream_buffer_send(stream_of(o), bytes, 1, 0); }, 0, 0, true, false},
             {"receive", [](void* o) { zova_stream_buffer_receive(stream_of(o), bytes, 6, 0); }, 0, 1, true, true},
             {"receive to empty", [](void* o) { zova_stream_buffer_receive(stream_of(o), bytes, 6, 0); }, 0, 1, false,
              true},
             {"failed receive", [](void* o) { zova_stream_buffer_receive(stream_of(o), bytes, 6, 0); }, 0, 0, false,
              true},
         }},
        {&semaphore_kind,
         {
             {"release to maximum", [](void* o) { zova_semaphore_release(semaphore_of(o)); }, 1, 0, true, false},
             {"failed release", [](void* o) { zova_semaphore_release(semaphore_of(o)); }, 0, 0, true, false},
             {"acquire", [](void* o) { zova_semaphore_acquire(semaphore_of(o), 0); }, 0, 1, true, true},
             {"acquire to zero", [](void* o) { zova_semaphore_acquire(semaphore_of(o), 0); }, 0, 1, false, true},
             {"failed acquire", [](void* o) { zova_semaphore_acquire(semaphore_of(o), 0); }, 0, 0, false, true},
         }},
        {&flag_kind,
         {
             {"set", [](void* o) { zova_event_flag_set(flag_of(o), 0x000001); }, 1, 0, true, true},
             {"set nothing", [](void* o) { zova_event_flag_set(flag_of(o), 0); }, 0, 0, true, true},
             {"clear unset bit", [](void* o) { zova_event_flag_clear(flag_of(o), 0x000002); }, 0, 0, true, true},
             {"set all", [](void* o) { zova_event_flag_set(flag_of(o), ZOVA_EVENT_FLAG_BITS); }, 1, 0, true, false},
             {"clear", [](void* o) { zova_event_flag_clear(flag_of(o), 0xFFFFFE); }, 0, 1, true, true},
             {"wait keeping bits",
              [](void* o) { zova_event_flag_wait(flag_of(o), 0x000001, ZovaFlagNoClear, 0); }, 0, 1, true, true},
             {"wait", [](void* o) { zova_event_flag_wait(flag_of(o), 0x000001, ZovaFlagWaitAny, 0); }, 0, 1, false,
              true},
             {"failed wait", [](void* o) { zova_event_flag_wait(flag_of(o), 0x000001, ZovaFlagWaitAny, 0); }, 0, 0,
              false, true},
         }},
    };
    // Built once, on the first call, and shared by later calls.
    return all;
}

TEST_F(ContractTest, OperationsNotifyAndLevelsFollow) {
    for(const Case& c : cases()) {
        in = {};
        out = {};
        start(*c.kind);
        run([&] {
            // The contract must hand back the same link each time it is asked.
            EXPECT_EQ(c.kind->contract->get_link(object), c.kind->contract->get_link(object));
            for(const Step& step : c.steps) {
                // Counts are compared as differences, so any notification raised while the
                // watchers were starting is ignored.
                const int in_before = in.calls, out_before = out.calls;
                step.operation(object);
                EXPECT_EQ(in.calls - in_before, step.in_calls) << c.kind->name << ": " << step.name;
                EXPECT_EQ(out.calls - out_before, step.out_calls) << c.kind->name << ": " << step.name;
                EXPECT_EQ(c.kind->contract->get_level(object, ZovaEventLoopEventIn), step.in_level)
                    << c.kind->name << ": " << step.name;
                EXPECT_EQ(c.kind->contract->get_level(object, ZovaEventLoopEventOut), step.out_level)
                    << c.kind->name << ": " << step.name;
            }
        });
        finish(*c.kind);
    }
}

// A loop woken by an interrupt's set must find the bits: the set and its notification run
// together on the timer thread.
TEST_F(ContractTest, InterruptSetWakesTheLoopOnlyOnceTheBitsAreSet) {
    // Only the In watcher matters here; start subscribes both directions by default.
    start(flag_kind);
    {
        IsrScope isr;
        // The set is queued; the callback may only run once the timer thread has applied it
        // together with its notification.
        EXPECT_EQ(zova_event_flag_set(flag_of(object), 0x000010), 0x000010u);
    }
    kernel_wait_idle();
    EXPECT_EQ(in.calls, 1);
    // The word read inside the callback already holds 0x10.
    EXPECT_EQ(in.flag_word, 0x000010u);
    finish(flag_kind);
}

// Puts and gets made from an interrupt must also reach the watchers, by the time the kernel is
// idle.
TEST_F(ContractTest, InterruptFormsNotifyToo) {
    start(queue_kind);
    {
        IsrScope isr;
        EXPECT_EQ(zova_message_queue_put(queue_of(object), &word, 0), ZovaStatusOk);
    }
    kernel_wait_idle();
    EXPECT_EQ(in.calls, 1);
    {
        IsrScope isr;
        EXPECT_EQ(zova_message_queue_get(queue_of(object), &word, 0), ZovaStatusOk);
    }
    kernel_wait_idle();
    EXPECT_EQ(out.calls, 1);
    finish(queue_kind);
}

// Each type is watched in one direction at a time, so a watch on either link alone must block
// free.
TEST_F(ContractTest, FreeCrashesWhileWatched) {
    for(const Kind* kind : {&queue_kind, &stream_kind, &semaphore_kind, &flag_kind}) {
        for(uint32_t direction : {ZovaEventLoopEventIn, ZovaEventLoopEventOut}) {
            start(*kind, direction);
            // The death test runs in a child process, so this process still holds a live object
            // that finish can free after the loop lets go.
            EXPECT_DEATH(run([&] { kind->free(object); }), ZOVA_CHECK_FAILED) << kind->name << " " << direction;
            finish(*kind);  // once the loop has let go it succeeds
        }
    }
}

TEST_F(ContractTest, UnknownDirectionCrashes) {
    run([&] { object = queue_kind.alloc(); });
    // The mask has both directions set, which matches no single case in get_level and ends in a
    // crash.
    EXPECT_DEATH(queue_kind.contract->get_level(object, ZovaEventLoopEventMask), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(queue_kind.contract->get_link(nullptr), ZOVA_CHECK_FAILED);
}

}  // namespace
