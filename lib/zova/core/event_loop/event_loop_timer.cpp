/*
 * Keeps each loop's armed timers in a list sorted by time left, and turns start, restart, stop and
 * free calls into requests on a queue that the loop carries out later. The public calls only set
 * fields and go through the enqueue helper, which raises the loop's timer flag. On its pass, the
 * loop runs process_timer_queue to arm, disarm or free each queued timer, and
 * process_expired_timers to fire at most one due timer per call. get_timer_wait_time and
 * get_tick_wait_time give the loop the time until the next deadline.
 */
#include "zova/core/event_loop/event_loop_timer.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_i.h"
#include "zova/core/memmgr/memmgr.h"

// ---- Time arithmetic (wrap-safe) -------------------------------------------------------------

static bool zova_event_loop_timer_is_expired(const ZovaEventLoopTimer* timer, uint32_t now) {
    // Unsigned subtraction keeps the elapsed time right across a counter wrap: start 0xFFFFFFF0
    // and now 0x10 give 0x20 elapsed.
    return (uint32_t)(now - timer->start_time) >= timer->interval;
}

static uint32_t zova_event_loop_timer_remaining(const ZovaEventLoopTimer* timer, uint32_t now) {
    const uint32_t elapsed = now - timer->start_time;
    // Returns the deadline minus now, or 0 once the interval has elapsed; start 100, interval 50
    // gives 30 at now 120 and 0 at now 160.
    return elapsed < timer->interval ? timer->start_time + timer->interval - now : 0;
}

// ---- Timer list ------------------------------------------------------------------------------

// Sorted by remaining time; a timer goes behind every timer due no later than itself, so equal
// deadlines keep their start order.
static void zova_event_loop_timer_insert(ZovaEventLoop* loop, ZovaEventLoopTimer* timer) {
    // One shared now makes every comparison in the walk use the same reference.
    const uint32_t now = kernel_tick_get();
    const uint32_t remaining = zova_event_loop_timer_remaining(timer, now);
    // The walk goes from the back, so the new timer lands right after the last timer with no more
    // time left than itself. If no timer qualifies, the new one is due soonest and goes to the
    // front.
    for(ZovaEventLoopTimer* other = loop->timer_list.back(); other;
        other = loop->timer_list.prev(other)) {
        if(zova_event_loop_timer_remaining(other, now) <= remaining) {
            loop->timer_list.insert_after(other, timer);
            return;
        }
    }
    loop->timer_list.push_front(timer);
}

uint32_t zova_event_loop_get_timer_wait_time(const ZovaEventLoop* loop) {
    const ZovaEventLoopTimer* first = loop->timer_list.front();
    // An empty list lets the loop wait without limit; otherwise the front, being due soonest, sets
    // the wait, which is 0 once it is due.
    if(!first) return KERNEL_WAIT_FOREVER;
    return zova_event_loop_timer_remaining(first, kernel_tick_get());
}

bool zova_event_loop_process_expired_timers(ZovaEventLoop* loop) {
    ZovaEventLoopTimer* timer = loop->timer_list.front();
    const uint32_t now = kernel_tick_get();
    // Only the front is checked because the list is sorted; each call fires at most one timer and
    // returns true so the caller can call again for the next.
    if(!timer || !zova_event_loop_timer_is_expired(timer, now)) return false;
    // A timer with a request not yet handled (stopped, restarted or freed since the loop
    // last woke) does not fire on its old deadline; the request wins on the next pass.
    if(timer->request != ZovaEventLoopTimerRequestNone) return false;

    // The timer leaves the list before its start time changes, so re-insertion can sort it by the
    // new deadline.
    ZovaEventLoopTimerList::unlink(timer);
    if(timer->periodic) {
        // Skip the missed periods and keep the phase of the start.
        if(timer->interval == 0) {
            // A zero interval has no grid to keep, and restarting from now keeps the division
            // below off a zero divisor.
            timer->start_time = now;
        } else {
            const uint32_t elapsed = now - timer->start_time;
            // Elapsed time is rounded down to whole intervals: start 1000, interval 100 and now
            // 1350 move start to 1300. The next deadline is then 1400, and the missed deadlines at
            // 1100 and 1200 do not fire.
            timer->start_time += (elapsed / timer->interval) * timer->interval;
        }
        zova_event_loop_timer_insert(loop, timer);
    } else {
        // Cleared before the callback, so is_running reports false inside it.
        timer->active = false;
    }

    // The callback runs last, after the list is consistent again, so a request it queues finds the
    // timer in a settled state.
    timer->callback(timer->context);
    return true;
}

// ---- Requests --------------------------------------------------------------------------------

void zova_event_loop_process_timer_queue(ZovaEventLoop* loop) {
    // Drains every queued request in order; an active timer is taken out of the list first, so
    // each case starts from an unlinked timer.
    while(ZovaEventLoopTimer* timer = loop->timer_queue.pop_front()) {
        if(timer->active) ZovaEventLoopTimerList::unlink(timer);

        switch(timer->request) {
        case ZovaEventLoopTimerRequestStart:
            timer->active = true;
            // The new interval takes effect only here, so get_interval keeps returning the old
            // value until the loop handles the start.
            timer->interval = timer->next_interval;
            // The start counts from when the loop handles the request, not from the call that
            // queued it.
            timer->start_time = kernel_tick_get();
            timer->request = ZovaEventLoopTimerRequestNone;
            zova_event_loop_timer_insert(loop, timer);
            break;
        case ZovaEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = ZovaEventLoopTimerRequestNone;
            break;
        case ZovaEventLoopTimerRequestFree:
            zova_free(timer);
            break;
        default:
            // Enqueue always sets a request before pushing, so a queued timer with none breaks
            // that rule.
            zova_crash("Event loop timer without a request");
        }
    }
}

static void zova_event_loop_timer_enqueue(
    ZovaEventLoopTimer* timer, ZovaEventLoopTimerRequest request) {
    ZovaEventLoop* loop = timer->owner;
    // A timer already on the queue is unlinked so it holds one place with only the latest request;
    // a start followed by a stop before the loop runs leaves only the stop.
    if(timer->request != ZovaEventLoopTimerRequestNone) {
        // Nothing may follow a free; any other request is replaced by the new one.
        zova_check(timer->request != ZovaEventLoopTimerRequestFree);
        ZovaEventLoopTimerQueue::unlink(timer);
    }
    timer->request = request;
    loop->timer_queue.push_back(timer);
    // The raised flag wakes the loop so it drains the queue on its next pass.
    zova_event_loop_raise(loop, ZovaEventLoopFlagTimer);
}

// ---- Public interface ------------------------------------------------------------------------

ZovaEventLoopTimer* zova_event_loop_timer_alloc(
    ZovaEventLoop* loop, ZovaEventLoopTimerCallback callback, ZovaEventLoopTimerType type,
    void* context) {
    zova_event_loop_check_owner(loop);
    zova_check(callback);
    // The type is kept only as the periodic flag, so any value other than these two is refused.
    zova_check(type == ZovaEventLoopTimerTypeOnce || type == ZovaEventLoopTimerTypePeriodic);

    ZovaEventLoopTimer* timer =
        static_cast<ZovaEventLoopTimer*>(zova_malloc(sizeof(ZovaEventLoopTimer)));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == ZovaEventLoopTimerTypePeriodic;
    return timer;
}

void zova_event_loop_timer_free(ZovaEventLoopTimer* timer) {
    zova_check(timer);
    zova_event_loop_check_owner(timer->owner);
    zova_event_loop_timer_enqueue(timer, ZovaEventLoopTimerRequestFree);
}

void zova_event_loop_timer_start(ZovaEventLoopTimer* timer, uint32_t interval) {
    zova_check(timer);
    zova_event_loop_check_owner(timer->owner);
    zova_check(timer->request != ZovaEventLoopTimerRequestFree);
    timer->next_interval = interval;
    zova_event_loop_timer_enqueue(timer, ZovaEventLoopTimerRequestStart);
}

void zova_event_loop_timer_restart(ZovaEventLoopTimer* timer) {
    zova_check(timer);
    zova_event_loop_check_owner(timer->owner);
    zova_check(timer->request != ZovaEventLoopTimerRequestFree);
    // This reuses the interval of the last handled start, not a pending one: start(t, 50) followed
    // by restart before the loop runs requeues the start with the old interval, dropping the 50.
    timer->next_interval = timer->interval;
    zova_event_loop_timer_enqueue(timer, ZovaEventLoopTimerRequestStart);
}

void zova_event_loop_timer_stop(ZovaEventLoopTimer* timer) {
    zova_check(timer);
    zova_event_loop_check_owner(timer->owner);
    zova_event_loop_timer_enqueue(timer, ZovaEventLoopTimerRequestStop);
}

uint32_t zova_event_loop_timer_get_remaining_time(const ZovaEventLoopTimer* timer) {
    zova_check(timer);
    // Does not look at active, so a stopped timer still reports against its last start.
    return zova_event_loop_timer_remaining(timer, kernel_tick_get());
}

uint32_t zova_event_loop_timer_get_interval(const ZovaEventLoopTimer* timer) {
    zova_check(timer);
    return timer->interval;
}

bool zova_event_loop_timer_is_running(const ZovaEventLoopTimer* timer) {
    zova_check(timer);
    return timer->active;
}

// ---- Tick ------------------------------------------------------------------------------------

void zova_event_loop_tick_set(
    ZovaEventLoop* loop, uint32_t interval, ZovaEventLoopTickCallback callback, void* context) {
    zova_event_loop_check_owner(loop);
    // A zero interval is refused only with a callback; clearing the tick with a null callback
    // accepts any interval.
    if(callback) zova_check(interval > 0);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    // Setting the tick also restarts its phase from now.
    zova_event_loop_tick_restart(loop);
}

void zova_event_loop_tick_restart(ZovaEventLoop* loop) {
    loop->tick.prev_time = kernel_tick_get();
}

uint32_t zova_event_loop_get_tick_wait_time(const ZovaEventLoop* loop) {
    if(!loop->tick.callback) return KERNEL_WAIT_FOREVER;
    const uint32_t elapsed = kernel_tick_get() - loop->tick.prev_time;
    // Same rule as a timer's remaining time: prev 1000, interval 100, now 1030 gives 70, and now
    // 1150 gives 0.
    return elapsed < loop->tick.interval ? loop->tick.interval - elapsed : 0;
}

void zova_event_loop_process_tick(ZovaEventLoop* loop) {
    if(!loop->tick.callback) return;
    if((uint32_t)(kernel_tick_get() - loop->tick.prev_time) < loop->tick.interval) return;
    // Advance by one interval: the tick keeps its phase and catches up one call per pass.
    loop->tick.prev_time += loop->tick.interval;
    loop->tick.callback(loop->tick.callback_context);
}
