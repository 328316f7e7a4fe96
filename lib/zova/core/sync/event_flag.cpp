/*
 * Wraps a kernel event group, whose storage lives inside the ZovaEventFlag, and links it to event
 * loops through a ZovaEventLoopLink and a contract of get_link and get_level. Setting and clearing
 * bits raise In and Out on the link inside the same critical section as the change; from an
 * interrupt, the change and its notification are queued together as one deferred call on the
 * kernel timer thread. A successful wait clears its bits unless told not to and raises Out. The
 * level reports In while any usable bit is set and Out while any is clear.
 */
#include "zova/core/sync/event_flag.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_link.h"
#include "zova/core/kernel/critical.h"
#include "zova/core/sync/event_loop_contracts.h"
#include "zova/core/sync/sync_object.h"

struct ZovaEventFlag {
    KernelEventGroupStorage storage;
    KernelEventGroup* handle;
    ZovaEventLoopLink link;
};

// Every bit a caller may pass must fit in the kernel group.
static_assert(ZOVA_EVENT_FLAG_BITS == KERNEL_EVENT_GROUP_BITS);

ZovaEventFlag* zova_event_flag_alloc(void) {
    zova_check(!kernel_in_isr());
    ZovaEventFlag* flag = zova_sync::object_alloc<ZovaEventFlag>();
    // The group is built in the embedded storage, so it needs no allocation of its own.
    flag->handle = kernel_event_group_create(&flag->storage);
    return flag;
}

void zova_event_flag_free(ZovaEventFlag* flag) {
    zova_check(!kernel_in_isr());
    zova_check(flag);
    // Both link slots must be empty, since a watching loop would otherwise keep pointing at the
    // freed flag.
    zova_check(flag->link.item_in == nullptr);
    zova_check(flag->link.item_out == nullptr);
    kernel_event_group_delete(flag->handle);
    zova_sync::object_free(flag);
}

// Set and In notification as one step, so that a loop woken by the notification always finds
// the bits. Nothing touches the flag after the section: a woken waiter may free it at once.
static uint32_t event_flag_set_bits(ZovaEventFlag* flag, uint32_t bits) {
    ZOVA_CRITICAL_ENTER();
    uint32_t result = kernel_event_group_set_bits(flag->handle, bits);
    // In is raised only if the word after the set still holds one of the bits, because the kernel
    // may already have released a clearing waiter with them.
    if(result & bits) zova_event_loop_link_notify(&flag->link, ZovaEventLoopEventIn);
    ZOVA_CRITICAL_EXIT();
    return result;
}

static uint32_t event_flag_clear_bits(ZovaEventFlag* flag, uint32_t bits) {
    ZOVA_CRITICAL_ENTER();
    uint32_t before = kernel_event_group_clear_bits(flag->handle, bits);
    // Out only when a cleared bit had been set: clearing 0x4 from 0x3 raises nothing.
    if(before & bits) zova_event_loop_link_notify(&flag->link, ZovaEventLoopEventOut);
    ZOVA_CRITICAL_EXIT();
    return before;
}

// Adapters with the timer-call signature: the flag travels as the context and the bits as the
// integer argument.
static void event_flag_set_deferred(void* context, uint32_t bits) {
    event_flag_set_bits(static_cast<ZovaEventFlag*>(context), bits);
}

static void event_flag_clear_deferred(void* context, uint32_t bits) {
    event_flag_clear_bits(static_cast<ZovaEventFlag*>(context), bits);
}

uint32_t zova_event_flag_set(ZovaEventFlag* flag, uint32_t bits) {
    zova_check(flag);
    zova_check((bits & ~ZOVA_EVENT_FLAG_BITS) == 0);
    if(kernel_in_isr()) {
        // An interrupt only queues the whole set-and-notify for the timer thread.
        bool woken = false;
        if(!kernel_timer_pend_function_call_from_isr(event_flag_set_deferred, flag, bits, &woken)) {
            // The queue is full and nothing was set.
            return ZovaFlagErrorResource;
        }
        // The requested bits, not the word, because the set has not happened yet.
        return bits;
    }
    return event_flag_set_bits(flag, bits);
}

uint32_t zova_event_flag_clear(ZovaEventFlag* flag, uint32_t bits) {
    zova_check(flag);
    zova_check((bits & ~ZOVA_EVENT_FLAG_BITS) == 0);
    if(kernel_in_isr()) {
        // Read at interrupt time, so it may differ from what the deferred clear later finds.
        uint32_t before = kernel_event_group_get_bits(flag->handle);
        bool woken = false;
        if(!kernel_timer_pend_function_call_from_isr(event_flag_clear_deferred, flag, bits, &woken)) {
            return ZovaFlagErrorResource;
        }
        return before;
    }
    return event_flag_clear_bits(flag, bits);
}

uint32_t zova_event_flag_get(ZovaEventFlag* flag) {
    zova_check(flag);
    return kernel_event_group_get_bits(flag->handle);
}

uint32_t zova_event_flag_wait(ZovaEventFlag* flag, uint32_t bits, uint32_t options, uint32_t timeout) {
    zova_check(!kernel_in_isr());
    zova_check(flag);
    zova_check(bits != 0);
    zova_check((bits & ~ZOVA_EVENT_FLAG_BITS) == 0);
    const bool wait_all = (options & ZovaFlagWaitAll) != 0;
    const bool clear = (options & ZovaFlagNoClear) == 0;
    // The kernel returns the word as it was when the wait ended, before any clear.
    uint32_t word = kernel_event_group_wait_bits(flag->handle, bits, clear, wait_all, timeout);
    // Success is judged from that word: waiting for all of 0x3 and getting 0x1 fails; a timeout of
    // 0 is a poll, so its failure reports Resource rather than Timeout.
    const bool satisfied = wait_all ? (word & bits) == bits : (word & bits) != 0;
    if(!satisfied) return timeout != 0 ? ZovaFlagErrorTimeout : ZovaFlagErrorResource;
    // Raised on every success, even with ZovaFlagNoClear; the word is not read again here.
    zova_event_loop_link_notify(&flag->link, ZovaEventLoopEventOut);
    return word;
}

static ZovaEventLoopLink* event_flag_get_link(void* object) {
    zova_check(object);
    return &static_cast<ZovaEventFlag*>(object)->link;
}

static bool event_flag_get_level(void* object, ZovaEventLoopEvent event) {
    // Masked so that bits above the usable 24 cannot change the level.
    const uint32_t word = zova_event_flag_get(static_cast<ZovaEventFlag*>(object)) & ZOVA_EVENT_FLAG_BITS;
    switch(event & ZovaEventLoopEventMask) {
    case ZovaEventLoopEventIn:
        return word != 0;
    case ZovaEventLoopEventOut:
        // Out is ready while at least one usable bit is still clear, meaning the word is not
        // 0x00FFFFFF.
        return word != ZOVA_EVENT_FLAG_BITS;
    default:
        // Any other event kind is a misuse.
        zova_crash(ZOVA_CRASH_MESSAGE_CHECK);
    }
}

// The table an event loop uses to reach the flag's link and poll its level.
const ZovaEventLoopContract zova_event_flag_event_loop_contract = {
    .get_link = event_flag_get_link,
    .get_level = event_flag_get_level,
};
