// Event loop: the single-threaded dispatcher that services and applications are built on.
//
// A loop belongs to the thread that allocated it. On that thread, zova_event_loop_run() waits
// for readiness of subscribed objects (message queues, stream buffers, semaphores, event
// flags), expiry of the loop's timers, a periodic tick, callbacks pended from the owner thread,
// custom event bits posted from anywhere, and a stop request. Every callback runs on the owner
// thread, one at a time.
//
// The wake-ups are bits of the owner's task-notification word 2, which coalesce: several
// notifications before the loop wakes make one pass. A pass handles at most one subscribed
// event and at most one timer expiry, so a busy object cannot starve the rest.
//
// Misuse (a call from another thread, a null callback, a double subscription, ...) crashes.
#pragma once

#include <cstdint>

#include "zova/core/base.h"
#include "zova/core/event_loop/event_loop_link.h"

typedef struct ZovaEventLoop ZovaEventLoop;

// Any subscribable object (the objects of the sync module).
typedef void ZovaEventLoopObject;

typedef struct ZovaMessageQueue ZovaMessageQueue;
typedef struct ZovaStreamBuffer ZovaStreamBuffer;
typedef struct ZovaSemaphore ZovaSemaphore;
typedef struct ZovaEventFlag ZovaEventFlag;

// Called on the owner thread when a subscribed object is ready; `object` is the subscribed one.
typedef void (*ZovaEventLoopEventCallback)(ZovaEventLoopObject* object, void* context);
// Tick and pended callbacks.
typedef void (*ZovaEventLoopTickCallback)(void* context);
typedef void (*ZovaEventLoopPendingCallback)(void* context);
// Receives the custom event bits accumulated since the previous call.
typedef void (*ZovaEventLoopCustomEventCallback)(uint32_t events, void* context);

// ---- Life cycle (owner thread) --------------------------------------------------------------

// Allocates a loop owned by the calling thread and clears its wake-up word.
ZovaEventLoop* zova_event_loop_alloc(void);

// Frees a stopped loop. Pending timer frees are carried out first; active timers, waiting
// items or remaining subscriptions crash. Unprocessed wake-up bits are logged at Debug.
void zova_event_loop_free(ZovaEventLoop* loop);

// Dispatches until the loop is stopped. Subscriptions, timers and pending work survive a stop
// and are picked up by the next run. A thread without a signal callback gets one for the
// duration that answers ZovaSignalExit by stopping the loop.
void zova_event_loop_run(ZovaEventLoop* loop);

// ---- Any thread or interrupt ----------------------------------------------------------------

// Asks the loop to stop; run() returns at its next wake-up.
void zova_event_loop_stop(ZovaEventLoop* loop);

// ORs `events` into the loop's custom bits and wakes it; the custom callback gets them.
void zova_event_loop_set_custom_event(ZovaEventLoop* loop, uint32_t events);

// ---- Subscriptions (owner thread) -----------------------------------------------------------

// Watches an object for `event`: exactly one of ZovaEventLoopEventIn / ZovaEventLoopEventOut,
// optionally with ZovaEventLoopEventFlagEdge (one call per notification burst) and/or
// ZovaEventLoopEventFlagOnce (unsubscribed before its only call). Without Edge the callback is
// called again on later passes while the level stays high, and at once if it already is.
// An object has at most one subscription per loop and one In and one Out subscriber overall.
void zova_event_loop_subscribe_message_queue(
    ZovaEventLoop* loop, ZovaMessageQueue* queue, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context);
void zova_event_loop_subscribe_stream_buffer(
    ZovaEventLoop* loop, ZovaStreamBuffer* buffer, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context);
void zova_event_loop_subscribe_semaphore(
    ZovaEventLoop* loop, ZovaSemaphore* semaphore, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context);
void zova_event_loop_subscribe_event_flag(
    ZovaEventLoop* loop, ZovaEventFlag* flag, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context);

// Ends the subscription of `object`; crashes if there is none. Allowed inside the object's
// own callback.
void zova_event_loop_unsubscribe(ZovaEventLoop* loop, ZovaEventLoopObject* object);

// True if `object` is subscribed on this loop.
bool zova_event_loop_is_subscribed(ZovaEventLoop* loop, ZovaEventLoopObject* object);

// ---- Tick, pending calls and custom events (owner thread) -----------------------------------

// Calls `callback` every `interval` ticks (non-zero), counting from now; keeps its phase.
// A null callback turns the tick off.
void zova_event_loop_tick_set(
    ZovaEventLoop* loop, uint32_t interval, ZovaEventLoopTickCallback callback, void* context);

// Runs `callback(context)` on a later pass, in pend order.
void zova_event_loop_pend_callback(
    ZovaEventLoop* loop, ZovaEventLoopPendingCallback callback, void* context);

// Sets the receiver of custom events; bits already waiting are delivered on the next pass.
void zova_event_loop_set_custom_event_callback(
    ZovaEventLoop* loop, ZovaEventLoopCustomEventCallback callback, void* context);

#include "zova/core/event_loop/event_loop_timer.h"
