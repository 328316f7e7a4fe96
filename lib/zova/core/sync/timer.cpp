/*
 * Wraps a kernel software timer in a heap record holding the user callback and context. The kernel
 * timer gets that record as its id, so the shared trampoline can find them on the timer thread.
 * Start sets the period and then starts the timer, both as commands that wait for queue room. Free
 * deletes the kernel timer, then flushes, waiting until the timer thread has run every earlier
 * command, and only then releases the record. Flush and the pending-callback call both post a
 * function to the timer thread's queue.
 */
#include "zova/core/sync/timer.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/sync/sync_object.h"

struct ZovaTimer {
    KernelTimerStorage storage;
    KernelTimer* handle;
    ZovaTimerCallback callback;
    void* context;
};

static void timer_callback(KernelTimer* handle) {
    // The id is the ZovaTimer given at create time.
    ZovaTimer* timer = static_cast<ZovaTimer*>(kernel_timer_get_id(handle));
    timer->callback(timer->context);
}

ZovaTimer* zova_timer_alloc(ZovaTimerCallback callback, ZovaTimerType type, void* context) {
    zova_check(!kernel_in_isr());
    zova_check(callback);
    zova_check(type == ZovaTimerTypeOnce || type == ZovaTimerTypePeriodic);
    ZovaTimer* timer = zova_sync::object_alloc<ZovaTimer>();
    timer->callback = callback;
    timer->context = context;
    // The period is set by every start; 1 only stands in until then.
    timer->handle = kernel_timer_create(
        &timer->storage, "ZovaTimer", 1, type == ZovaTimerTypePeriodic, timer, timer_callback);
    return timer;
}

void zova_timer_free(ZovaTimer* timer) {
    zova_check(!kernel_in_isr());
    zova_check(timer);
    // A delete that cannot be queued crashes here instead of returning.
    zova_check(kernel_timer_delete(timer->handle, KERNEL_WAIT_FOREVER));
    // Once the timer thread has handled the delete, no callback runs or will run.
    zova_timer_flush();
    zova_sync::object_free(timer);
}

ZovaStatus zova_timer_start(ZovaTimer* timer, uint32_t ticks) {
    zova_check(!kernel_in_isr());
    zova_check(timer);
    zova_check(ticks > 0 && ticks < ZovaWaitForever);
    // The period is set before the start; if either command fails to queue, the call returns
    // ErrorResource.
    if(!kernel_timer_change_period(timer->handle, ticks, KERNEL_WAIT_FOREVER)) return ZovaStatusErrorResource;
    if(!kernel_timer_start(timer->handle, KERNEL_WAIT_FOREVER)) return ZovaStatusErrorResource;
    return ZovaStatusOk;
}

ZovaStatus zova_timer_stop(ZovaTimer* timer) {
    zova_check(!kernel_in_isr());
    zova_check(timer);
    zova_check(kernel_timer_stop(timer->handle, KERNEL_WAIT_FOREVER));
    return ZovaStatusOk;
}

bool zova_timer_is_running(ZovaTimer* timer) {
    zova_check(timer);
    return kernel_timer_is_active(timer->handle);
}

uint32_t zova_timer_get_expire_time(ZovaTimer* timer) {
    zova_check(timer);
    return kernel_timer_get_expiry(timer->handle);
}

// Runs on the timer thread after every command queued before it. The scheduler stays
// suspended until the set has returned: the woken flusher releases the group at once.
static void timer_flush_done(void* context, uint32_t bits) {
    kernel_scheduler_suspend();
    kernel_event_group_set_bits(static_cast<KernelEventGroup*>(context), bits);
    kernel_scheduler_resume();
}

void zova_timer_flush(void) {
    zova_check(!kernel_in_isr());
    // On the timer thread, the posted function could not run while this task waits for it.
    zova_check(kernel_task_get_current() != kernel_task_get_timer());
    // Stack storage is enough: this function does not return until the bit is set and the group is
    // deleted.
    KernelEventGroupStorage storage = {};
    KernelEventGroup* group = kernel_event_group_create(&storage);
    zova_check(kernel_timer_pend_function_call(timer_flush_done, group, 1, KERNEL_WAIT_FOREVER));
    kernel_event_group_wait_bits(group, 1, true, true, KERNEL_WAIT_FOREVER);
    kernel_event_group_delete(group);
}

ZovaStatus zova_timer_pending_callback(ZovaTimerPendingCallback callback, void* context, uint32_t arg) {
    zova_check(callback);
    bool queued;
    if(kernel_in_isr()) {
        bool woken = false;
        queued = kernel_timer_pend_function_call_from_isr(callback, context, arg, &woken);
    } else {
        // The thread form waits for queue room without a limit.
        queued = kernel_timer_pend_function_call(callback, context, arg, KERNEL_WAIT_FOREVER);
    }
    return queued ? ZovaStatusOk : ZovaStatusErrorResource;
}
