// Event loop timers: one-shot and periodic timers whose callbacks run on the loop's thread.
//
// Start, restart, stop and free only queue a request; the loop carries it out on its next
// pass, so a start counts from when the loop handles it. A periodic timer keeps the phase of
// its start: after a stall it fires once and goes on on its grid. Timers with equal deadlines
// fire in the order they were started.
#pragma once

#include <cstdint>

#include "zova/core/event_loop/event_loop.h"

typedef struct ZovaEventLoopTimer ZovaEventLoopTimer;

typedef void (*ZovaEventLoopTimerCallback)(void* context);

typedef enum {
    ZovaEventLoopTimerTypeOnce = 0,
    ZovaEventLoopTimerTypePeriodic = 1,
} ZovaEventLoopTimerType;

// Allocates an inactive timer on `loop` (owner thread; callback non-null).
ZovaEventLoopTimer* zova_event_loop_timer_alloc(
    ZovaEventLoop* loop, ZovaEventLoopTimerCallback callback, ZovaEventLoopTimerType type,
    void* context);

// Queues the release of the timer; it never fires again. No request may follow.
void zova_event_loop_timer_free(ZovaEventLoopTimer* timer);

// Queues a (re)start with `interval` ticks; replaces a request not yet handled.
void zova_event_loop_timer_start(ZovaEventLoopTimer* timer, uint32_t interval);

// Queues a start with the current interval.
void zova_event_loop_timer_restart(ZovaEventLoopTimer* timer);

// Queues a stop.
void zova_event_loop_timer_stop(ZovaEventLoopTimer* timer);

// Ticks until the timer's deadline (0 once it has passed). Any thread.
uint32_t zova_event_loop_timer_get_remaining_time(const ZovaEventLoopTimer* timer);

// The interval of the last handled start. Any thread.
uint32_t zova_event_loop_timer_get_interval(const ZovaEventLoopTimer* timer);

// True while the timer is armed in its loop. Any thread.
bool zova_event_loop_timer_is_running(const ZovaEventLoopTimer* timer);
