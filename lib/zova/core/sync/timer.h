// Software timers: callbacks run on the kernel's timer thread "TimersSrv" (low priority) and
// must not block. Also a way to run any function there.
#pragma once

#include "zova/core/base.h"

typedef void (*ZovaTimerCallback)(void* context);
typedef void (*ZovaTimerPendingCallback)(void* context, uint32_t arg);

typedef enum {
    ZovaTimerTypeOnce = 0,      // fires once per start
    ZovaTimerTypePeriodic = 1,  // fires every period until stopped
} ZovaTimerType;

typedef struct ZovaTimer ZovaTimer;

// New stopped timer calling `callback(context)`. Thread only; callback non-null.
ZovaTimer* zova_timer_alloc(ZovaTimerCallback callback, ZovaTimerType type, void* context);

// Deletes the timer and returns once the timer thread is done with it, a callback that is
// running now included. Thread only (not the timer thread).
void zova_timer_free(ZovaTimer* timer);

// (Re)starts the timer with a period of `ticks` (> 0, not ZovaWaitForever), counted from now.
// ZovaStatusErrorResource when the command could not be queued. Thread only.
ZovaStatus zova_timer_start(ZovaTimer* timer, uint32_t ticks);

// Stops the timer (a stopped timer stays stopped). Thread only.
ZovaStatus zova_timer_stop(ZovaTimer* timer);

// Whether the timer is started.
bool zova_timer_is_running(ZovaTimer* timer);

// Tick at which a started timer fires next.
uint32_t zova_timer_get_expire_time(ZovaTimer* timer);

// Returns once the timer thread has handled every command queued before this call. Thread
// only (not the timer thread).
void zova_timer_flush(void);

// Runs `callback(context, arg)` on the timer thread. Any context; ZovaStatusErrorResource when
// the timer thread's queue is full (from an interrupt), ZovaStatusOk otherwise.
ZovaStatus zova_timer_pending_callback(ZovaTimerPendingCallback callback, void* context, uint32_t arg);
