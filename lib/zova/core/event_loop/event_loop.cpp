/*
 * Runs the event loop. Wake-ups are bits OR-ed into notification word ZOVA_EVENT_LOOP_NOTIFY_INDEX
 * of the owning task. A subscription is an item reached from the loop's tree by object and from
 * the object's link slot by direction. When an object notifies, its item is appended once to the
 * waiting list under a critical section and the Event bit is raised. run() waits for bits with a
 * timeout taken from timers and the tick. It handles one waiting item per Event wake, then timers,
 * pending callbacks and custom events, and returns when it sees Stop. An item unsubscribed during
 * its own callback has its owner cleared, and the dispatcher frees it afterwards.
 */
#include "zova/core/event_loop/event_loop.h"

#include <new>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_i.h"
#include "zova/core/kernel/critical.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/sync/event_loop_contracts.h"
#include "zova/core/thread/thread.h"

#define TAG "ZovaEventLoop"

// ---- Wake-up bits ----------------------------------------------------------------------------

void zova_event_loop_raise(ZovaEventLoop* loop, uint32_t flags) {
    // Inside an interrupt the ISR form of the notify is required. In both branches SetBits ORs
    // into the word, so repeated raises before a wake merge into one.
    if(kernel_in_isr()) {
        // The kernel switches at interrupt exit when this woke a higher-priority task.
        bool woken = false;
        kernel_task_notify_from_isr(
            loop->thread_id, ZOVA_EVENT_LOOP_NOTIFY_INDEX, flags, KernelNotifySetBits, nullptr,
            &woken);
    } else {
        kernel_task_notify(
            loop->thread_id, ZOVA_EVENT_LOOP_NOTIFY_INDEX, flags, KernelNotifySetBits, nullptr);
    }
}

// Owner-only calls must come from the task that allocated the loop and not from an interrupt. This
// lets the tree, the pending queue and current_item go without a lock.
void zova_event_loop_check_owner(const ZovaEventLoop* loop) {
    zova_check(loop);
    zova_check(!kernel_in_isr());
    zova_check(kernel_task_get_current() == loop->thread_id);
}

// ---- Items -----------------------------------------------------------------------------------

// Puts an item at the end of the waiting list unless it is there already, so that bursts of
// notifications coalesce, and wakes its loop. Call inside a critical section: an unsubscribe
// (and so a free of the loop) cannot slip in between.
static void zova_event_loop_item_notify_locked(ZovaEventLoopItem* item) {
    ZovaEventLoop* owner = item->owner;
    zova_check(owner);
    // The item records its own membership, so a burst of notifications leaves it in the list only
    // once, at the position of the first.
    if(!ZovaEventLoopWaitingList::contains(item)) owner->waiting_list.push_back(item);
    zova_event_loop_raise(owner, ZovaEventLoopFlagEvent);
}

static void zova_event_loop_item_notify(ZovaEventLoopItem* item) {
    ZOVA_CRITICAL_ENTER();
    zova_event_loop_item_notify_locked(item);
    ZOVA_CRITICAL_EXIT();
}

static bool zova_event_loop_has_waiting(ZovaEventLoop* loop) {
    ZOVA_CRITICAL_ENTER();
    const bool waiting = !loop->waiting_list.empty();
    ZOVA_CRITICAL_EXIT();
    return waiting;
}

static ZovaEventLoopItem* zova_event_loop_item_alloc(
    ZovaEventLoop* owner, const ZovaEventLoopContract* contract, ZovaEventLoopObject* object,
    ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback, void* context) {
    ZovaEventLoopItem* item = static_cast<ZovaEventLoopItem*>(zova_malloc(sizeof(ZovaEventLoopItem)));
    item->owner = owner;
    item->event = event;
    item->object = object;
    item->contract = contract;
    item->callback = callback;
    item->callback_context = context;
    return item;
}

static void zova_event_loop_item_free(ZovaEventLoopItem* item) {
    // A still-listed item would leave the waiting list pointing into freed memory, so it must be
    // unlinked first.
    zova_check(!ZovaEventLoopWaitingList::contains(item));
    zova_free(item);
}

void zova_event_loop_link_notify(ZovaEventLoopLink* link, ZovaEventLoopEvent event) {
    zova_check(link);
    ZOVA_CRITICAL_ENTER();
    ZovaEventLoopItem* item = nullptr;
    // The mask drops the Edge and Once bits so only the direction picks the slot; any other
    // direction crashes.
    switch(event & ZovaEventLoopEventMask) {
    case ZovaEventLoopEventIn:
        item = link->item_in;
        break;
    case ZovaEventLoopEventOut:
        item = link->item_out;
        break;
    default:
        zova_crash("Unsupported event loop event");
    }
    // An empty slot means no subscriber, and the notification is dropped. Reading the slot and
    // notifying inside one critical section keeps an unsubscribe from clearing and freeing the
    // item in between.
    if(item) zova_event_loop_item_notify_locked(item);
    ZOVA_CRITICAL_EXIT();
}

// ---- Life cycle ------------------------------------------------------------------------------

ZovaEventLoop* zova_event_loop_alloc(void) {
    KernelTask* thread = kernel_task_get_current();
    zova_check(thread);
    zova_check(!kernel_in_isr());

    // Placement new runs the constructors of the tree, list and queue members in zova_malloc
    // memory; zova_event_loop_free pairs it with an explicit destructor call.
    ZovaEventLoop* loop = new(zova_malloc(sizeof(ZovaEventLoop))) ZovaEventLoop();
    loop->thread_id = thread;
    loop->state = ZovaEventLoopStateStopped;

    // Clears the notification state and value so bits left on this task by earlier use do not
    // trigger a spurious first pass.
    kernel_task_notify_state_clear(thread, ZOVA_EVENT_LOOP_NOTIFY_INDEX);
    kernel_task_notify_value_clear(thread, ZOVA_EVENT_LOOP_NOTIFY_INDEX, 0xFFFFFFFFu);
    return loop;
}

void zova_event_loop_free(ZovaEventLoop* loop) {
    zova_event_loop_check_owner(loop);
    zova_check(loop->state == ZovaEventLoopStateStopped);

    // Carries out pending frees (and any other request still queued).
    zova_event_loop_process_timer_queue(loop);
    zova_check(loop->timer_list.empty());

    zova_check(!zova_event_loop_has_waiting(loop));

    // Objects keep pointers to their items; a loop freed under a subscription would leave
    // them dangling.
    zova_check(loop->tree.empty());

    // A zero-timeout wait collects any bits still set and clears them on exit, only so they can be
    // logged.
    uint32_t flags = 0;
    if(kernel_task_notify_wait(
           ZOVA_EVENT_LOOP_NOTIFY_INDEX, 0, ZOVA_EVENT_LOOP_FLAG_ALL, &flags, 0) &&
       flags != 0) {
        ZOVA_LOG_D(TAG, "Some events were not processed: 0x%lx", (unsigned long)flags);
    }

    // An explicit destructor call is needed because the object was built with placement new; the
    // memory then goes back through zova_free.
    loop->~ZovaEventLoop();
    zova_free(loop);
}

// ---- Signals ---------------------------------------------------------------------------------

static bool zova_event_loop_signal_callback(uint32_t signal, void* arg, void* context) {
    (void)arg;
    // context is the loop passed in at install time.
    ZovaEventLoop* loop = static_cast<ZovaEventLoop*>(context);
    if(signal == ZovaSignalExit) {
        zova_event_loop_stop(loop);
        // True reports the signal as handled; every other signal returns false.
        return true;
    }
    return false;
}

// Installs the loop's answer to ZovaSignalExit on an owner ZovaThread that has none.
static void zova_event_loop_signal_install(ZovaEventLoop* loop) {
    ZovaThread* thread = zova_thread_get_current();
    // An existing signal callback is left alone, so in that case ZovaSignalExit does not stop the
    // loop.
    if(thread && !zova_thread_get_signal_callback(thread)) {
        zova_thread_set_signal_callback(thread, zova_event_loop_signal_callback, loop);
    }
}

static void zova_event_loop_signal_remove(void) {
    ZovaThread* thread = zova_thread_get_current();
    // Compares the function pointer, so only the loop's own callback is removed and one set by the
    // thread's code survives.
    if(thread && zova_thread_get_signal_callback(thread) == zova_event_loop_signal_callback) {
        zova_thread_set_signal_callback(thread, nullptr, nullptr);
    }
}

// ---- Dispatch --------------------------------------------------------------------------------

static ZovaEventLoopProcessStatus zova_event_loop_process_item(
    ZovaEventLoop* loop, ZovaEventLoopItem* item) {
    // An edge item runs once per dispatch. A level item asks the contract whether the object is
    // still ready before and after the callback.
    const bool edge = item->event & ZovaEventLoopEventFlagEdge;
    const ZovaEventLoopEvent direction =
        static_cast<ZovaEventLoopEvent>(item->event & ZovaEventLoopEventMask);
    ZovaEventLoopProcessStatus status = ZovaEventLoopProcessStatusComplete;

    // A level subscription whose object was drained meanwhile has nothing to do. Checked before
    // a Once subscription is removed, so that it still gets its one call later.
    if(!edge && !item->contract->get_level(item->object, direction)) return status;

    // Set before the Once unsubscribe, so zova_event_loop_unsubscribe sees the item as running and
    // only clears its owner instead of freeing it.
    loop->current_item = item;
    // As the current item the subscription is only marked, and freed after its callback.
    if(item->event & ZovaEventLoopEventFlagOnce) zova_event_loop_unsubscribe(loop, item->object);

    item->callback(item->object, item->callback_context);
    // If the level is still high after the callback, Incomplete sends the item to the back of the
    // waiting list, so other ready items get a turn first.
    if(!edge && item->contract->get_level(item->object, direction)) {
        status = ZovaEventLoopProcessStatusIncomplete;
    }

    loop->current_item = nullptr;
    // A null owner means the item was unsubscribed during its callback, by Once or by the callback
    // itself. FreeLater then overrides Incomplete, so a drained-too-little Once item is freed, not
    // requeued.
    if(item->owner == nullptr) status = ZovaEventLoopProcessStatusFreeLater;
    return status;
}

// Handles the first waiting item; wakes the loop again while more are waiting.
static void zova_event_loop_process_waiting_list(ZovaEventLoop* loop) {
    ZOVA_CRITICAL_ENTER();
    // Popped under the lock because notifications from interrupts push onto the same list.
    ZovaEventLoopItem* item = loop->waiting_list.pop_front();
    ZOVA_CRITICAL_EXIT();
    if(!item) return;

    switch(zova_event_loop_process_item(loop, item)) {
    case ZovaEventLoopProcessStatusComplete:
        break;
    case ZovaEventLoopProcessStatusIncomplete:
        zova_event_loop_item_notify(item);
        break;
    case ZovaEventLoopProcessStatusFreeLater:
        zova_event_loop_item_free(item);
        break;
    }

    // Only one item is handled per Event wake, so the bit is raised again while items remain and
    // the next pass takes the next one.
    if(zova_event_loop_has_waiting(loop)) zova_event_loop_raise(loop, ZovaEventLoopFlagEvent);
}

static void zova_event_loop_process_pending_callbacks(ZovaEventLoop* loop) {
    // Entries pended by these callbacks run in this pass as well.
    while(!loop->pending_queue.empty()) {
        // The entry is copied out and popped before the call, so a callback that pends again
        // appends safely and is run in this same loop.
        auto [callback, context] = loop->pending_queue.front();
        loop->pending_queue.pop_front();
        callback(context);
    }
}

static void zova_event_loop_process_custom_events(ZovaEventLoop* loop) {
    // With no receiver the bits stay accumulated; setting a callback later raises Custom for them.
    if(!loop->custom.callback) return;
    ZOVA_CRITICAL_ENTER();
    // Reading and clearing together under the lock means bits set from an interrupt during the
    // callback arrive in the next call instead of being lost.
    uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    ZOVA_CRITICAL_EXIT();
    loop->custom.callback(events, loop->custom.context);
}

// Wakes the loop for work that is still queued from an earlier run, so that nothing waits for
// an unrelated wake-up.
static void zova_event_loop_raise_leftovers(ZovaEventLoop* loop) {
    // Covers work queued while the loop was stopped or before its first run, including bits
    // re-raised by a stop.
    uint32_t flags = 0;
    if(zova_event_loop_has_waiting(loop)) flags |= ZovaEventLoopFlagEvent;
    ZOVA_CRITICAL_ENTER();
    if(loop->custom.events != 0) flags |= ZovaEventLoopFlagCustom;
    ZOVA_CRITICAL_EXIT();
    if(!loop->timer_queue.empty()) flags |= ZovaEventLoopFlagTimer;
    if(!loop->pending_queue.empty()) flags |= ZovaEventLoopFlagPending;
    if(flags) zova_event_loop_raise(loop, flags);
}

void zova_event_loop_run(ZovaEventLoop* loop) {
    zova_event_loop_check_owner(loop);

    zova_event_loop_signal_install(loop);
    if(loop->tick.callback) zova_event_loop_tick_restart(loop);
    loop->state = ZovaEventLoopStateRunning;
    zova_event_loop_raise_leftovers(loop);

    while(true) {
        // The wait lasts at most until the nearer of the next timer expiry and the next tick.
        const uint32_t timer_wait = zova_event_loop_get_timer_wait_time(loop);
        const uint32_t tick_wait = zova_event_loop_get_tick_wait_time(loop);
        const uint32_t timeout = timer_wait < tick_wait ? timer_wait : tick_wait;

        uint32_t flags = 0;
        if(kernel_task_notify_wait(
               ZOVA_EVENT_LOOP_NOTIFY_INDEX, 0, ZOVA_EVENT_LOOP_FLAG_ALL, &flags, timeout)) {
            // Keeps only the loop's own bits of the notification word.
            flags &= ZOVA_EVENT_LOOP_FLAG_ALL;
            // Stop takes priority over every other bit in the same wake; the other bits are not
            // handled now but set again below.
            if(flags & ZovaEventLoopFlagStop) {
                loop->state = ZovaEventLoopStateStopped;
                zova_event_loop_signal_remove();
                // Keep the rest of this wake for the next run: set the bits again in our own
                // word, which wakes nobody.
                const uint32_t rest = flags & ~uint32_t(ZovaEventLoopFlagStop);
                if(rest) zova_event_loop_raise(loop, rest);
                return;
            }
            // The order is fixed: one waiting item, then the timer queue, then pending callbacks,
            // then custom events.
            if(flags & ZovaEventLoopFlagEvent) zova_event_loop_process_waiting_list(loop);
            if(flags & ZovaEventLoopFlagTimer) zova_event_loop_process_timer_queue(loop);
            if(flags & ZovaEventLoopFlagPending) zova_event_loop_process_pending_callbacks(loop);
            if(flags & ZovaEventLoopFlagCustom) zova_event_loop_process_custom_events(loop);
        }

        // Runs after every wake and every timeout. The tick is processed only on passes where
        // zova_event_loop_process_expired_timers returns false.
        if(!zova_event_loop_process_expired_timers(loop)) zova_event_loop_process_tick(loop);
    }
}

void zova_event_loop_stop(ZovaEventLoop* loop) {
    zova_check(loop);
    // Only sets the Stop bit, so it works from any thread or interrupt; run() notices it at its
    // next wake-up.
    zova_event_loop_raise(loop, ZovaEventLoopFlagStop);
}

// ---- Pending calls and custom events --------------------------------------------------------

void zova_event_loop_pend_callback(
    ZovaEventLoop* loop, ZovaEventLoopPendingCallback callback, void* context) {
    zova_event_loop_check_owner(loop);
    zova_check(callback);
    // Owner-only, so the queue needs no lock.
    loop->pending_queue.emplace_back(callback, context);
    zova_event_loop_raise(loop, ZovaEventLoopFlagPending);
}

void zova_event_loop_set_custom_event_callback(
    ZovaEventLoop* loop, ZovaEventLoopCustomEventCallback callback, void* context) {
    zova_event_loop_check_owner(loop);
    zova_check(callback);
    // Locked because zova_event_loop_set_custom_event may run from another thread or an interrupt.
    ZOVA_CRITICAL_ENTER();
    loop->custom.callback = callback;
    loop->custom.context = context;
    const bool waiting = loop->custom.events != 0;
    ZOVA_CRITICAL_EXIT();
    // Bits posted before any callback existed are delivered on the next pass.
    if(waiting) zova_event_loop_raise(loop, ZovaEventLoopFlagCustom);
}

void zova_event_loop_set_custom_event(ZovaEventLoop* loop, uint32_t events) {
    zova_check(loop);
    ZOVA_CRITICAL_ENTER();
    // OR-ing merges posts that arrive before a wake: 0x1 then 0x4 reach the callback once, as 0x5.
    loop->custom.events |= events;
    ZOVA_CRITICAL_EXIT();
    zova_event_loop_raise(loop, ZovaEventLoopFlagCustom);
}

// ---- Subscriptions ---------------------------------------------------------------------------

static void zova_event_loop_object_subscribe(
    ZovaEventLoop* loop, const ZovaEventLoopContract* contract, ZovaEventLoopObject* object,
    ZovaEventLoopEvent event, ZovaEventLoopEventCallback callback, void* context) {
    zova_event_loop_check_owner(loop);
    zova_check(object);
    zova_check(callback);
    // One subscription per object per loop; the tree is keyed by object.
    zova_check(!loop->tree.contains(object));

    const uint32_t direction = event & ZovaEventLoopEventMask;
    zova_check(direction == ZovaEventLoopEventIn || direction == ZovaEventLoopEventOut);

    ZovaEventLoopItem* item =
        zova_event_loop_item_alloc(loop, contract, object, event, callback, context);
    // The tree entry is what unsubscribe and is_subscribed look up later.
    loop->tree.emplace(object, item);

    ZOVA_CRITICAL_ENTER();
    // The link lives in the object and is read by its notifier, so it is written under the lock.
    // An occupied slot crashes, which limits an object to one In and one Out subscriber across all
    // loops.
    ZovaEventLoopLink* link = contract->get_link(object);
    zova_check(link);
    ZovaEventLoopItem** slot = direction == ZovaEventLoopEventIn ? &link->item_in : &link->item_out;
    zova_check(*slot == nullptr);
    *slot = item;

    // A level subscription on an object that is ready already is served on the next pass.
    if(!(event & ZovaEventLoopEventFlagEdge) &&
       contract->get_level(object, static_cast<ZovaEventLoopEvent>(direction))) {
        // Queues the item now, so an object that is already ready does not wait for its next
        // notification.
        zova_event_loop_item_notify_locked(item);
    }
    ZOVA_CRITICAL_EXIT();
}

void zova_event_loop_subscribe_message_queue(
    ZovaEventLoop* loop, ZovaMessageQueue* queue, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context) {
    zova_event_loop_object_subscribe(
        loop, &zova_message_queue_event_loop_contract, queue, event, callback, context);
}

void zova_event_loop_subscribe_stream_buffer(
    ZovaEventLoop* loop, ZovaStreamBuffer* buffer, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context) {
    zova_event_loop_object_subscribe(
        loop, &zova_stream_buffer_event_loop_contract, buffer, event, callback, context);
}

void zova_event_loop_subscribe_semaphore(
    ZovaEventLoop* loop, ZovaSemaphore* semaphore, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context) {
    zova_event_loop_object_subscribe(
        loop, &zova_semaphore_event_loop_contract, semaphore, event, callback, context);
}

void zova_event_loop_subscribe_event_flag(
    ZovaEventLoop* loop, ZovaEventFlag* flag, ZovaEventLoopEvent event,
    ZovaEventLoopEventCallback callback, void* context) {
    zova_event_loop_object_subscribe(
        loop, &zova_event_flag_event_loop_contract, flag, event, callback, context);
}

void zova_event_loop_unsubscribe(ZovaEventLoop* loop, ZovaEventLoopObject* object) {
    zova_event_loop_check_owner(loop);

    // A missing entry crashes, as does an item owned by another loop.
    auto found = loop->tree.find(object);
    zova_check(found != loop->tree.end());
    ZovaEventLoopItem* item = found->second;
    zova_check(item);
    zova_check(item->owner == loop);
    loop->tree.erase(found);

    bool free_now;
    ZOVA_CRITICAL_ENTER();
    ZovaEventLoopLink* link = item->contract->get_link(object);
    ZovaEventLoopItem** slot =
        (item->event & ZovaEventLoopEventMask) == ZovaEventLoopEventIn ? &link->item_in :
                                                                         &link->item_out;
    zova_check(*slot == item);
    *slot = nullptr;

    // Unlinked so that a notification still queued cannot dispatch the item after it is freed.
    if(ZovaEventLoopWaitingList::contains(item)) ZovaEventLoopWaitingList::unlink(item);

    // The running item is not freed here. Its null owner makes zova_event_loop_process_item return
    // FreeLater, and the dispatcher frees it after the callback.
    free_now = item != loop->current_item;
    // The dispatcher frees an item whose callback is running once the callback returns.
    if(!free_now) item->owner = nullptr;
    ZOVA_CRITICAL_EXIT();

    if(free_now) zova_event_loop_item_free(item);
}

bool zova_event_loop_is_subscribed(ZovaEventLoop* loop, ZovaEventLoopObject* object) {
    zova_event_loop_check_owner(loop);
    // Looks only at this loop's tree; a subscription on another loop reads false.
    return loop->tree.contains(object);
}
