/*
 * Wraps a kernel counting semaphore in a heap record that also keeps its maximum count and an
 * event-loop link. Acquire and release pick the interrupt or thread kernel call and map a failure
 * to a status. On success they notify the link: a take frees a place and raises Out, and a give
 * adds a count and raises In. The contract at the end lets an event loop fetch the link and read
 * the current level, and free crashes while either direction of the link still has an item.
 */
#include "zova/core/sync/semaphore.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_link.h"
#include "zova/core/sync/event_loop_contracts.h"
#include "zova/core/sync/sync_object.h"

struct ZovaSemaphore {
    KernelSemaphoreStorage storage;
    KernelSemaphore* handle;
    ZovaEventLoopLink link;
    // Kept because the kernel only reports the count; the space and the Out level are derived from
    // it.
    uint32_t max_count;
};

ZovaSemaphore* zova_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    zova_check(!kernel_in_isr());
    zova_check(max_count > 0);
    zova_check(initial_count <= max_count);
    ZovaSemaphore* semaphore = zova_sync::object_alloc<ZovaSemaphore>();
    semaphore->max_count = max_count;
    semaphore->handle = kernel_semaphore_create(&semaphore->storage, max_count, initial_count);
    return semaphore;
}

void zova_semaphore_free(ZovaSemaphore* semaphore) {
    zova_check(!kernel_in_isr());
    zova_check(semaphore);
    zova_check(semaphore->link.item_in == nullptr);
    zova_check(semaphore->link.item_out == nullptr);
    kernel_semaphore_delete(semaphore->handle);
    zova_sync::object_free(semaphore);
}

ZovaStatus zova_semaphore_acquire(ZovaSemaphore* semaphore, uint32_t timeout) {
    zova_check(semaphore);
    if(kernel_in_isr()) {
        // An interrupt cannot wait, so any nonzero timeout is rejected before the semaphore is
        // touched.
        if(timeout != 0) return ZovaStatusErrorParameter;
        bool woken = false;
        if(!kernel_semaphore_take_from_isr(semaphore->handle, &woken)) return ZovaStatusErrorResource;
    } else if(!kernel_semaphore_take(semaphore->handle, timeout)) {
        // With timeout 0 the take fails at once, which reports as ErrorResource; a real wait that
        // runs out reports as ErrorTimeout.
        return timeout != 0 ? ZovaStatusErrorTimeout : ZovaStatusErrorResource;
    }
    zova_event_loop_link_notify(&semaphore->link, ZovaEventLoopEventOut);
    return ZovaStatusOk;
}

ZovaStatus zova_semaphore_release(ZovaSemaphore* semaphore) {
    zova_check(semaphore);
    bool given;
    if(kernel_in_isr()) {
        bool woken = false;
        given = kernel_semaphore_give_from_isr(semaphore->handle, &woken);
    } else {
        given = kernel_semaphore_give(semaphore->handle);
    }
    if(!given) return ZovaStatusErrorResource;
    zova_event_loop_link_notify(&semaphore->link, ZovaEventLoopEventIn);
    return ZovaStatusOk;
}

uint32_t zova_semaphore_get_count(ZovaSemaphore* semaphore) {
    zova_check(semaphore);
    return kernel_semaphore_get_count(semaphore->handle);
}

uint32_t zova_semaphore_get_space(ZovaSemaphore* semaphore) {
    zova_check(semaphore);
    // E.g. a maximum of 3 with a count of 1 leaves 2 free places.
    return semaphore->max_count - kernel_semaphore_get_count(semaphore->handle);
}

static ZovaEventLoopLink* semaphore_get_link(void* object) {
    zova_check(object);
    return &static_cast<ZovaSemaphore*>(object)->link;
}

static bool semaphore_get_level(void* object, ZovaEventLoopEvent event) {
    ZovaSemaphore* semaphore = static_cast<ZovaSemaphore*>(object);
    // Only the direction bits are switched on; any other flag bits in the event are masked off.
    switch(event & ZovaEventLoopEventMask) {
    case ZovaEventLoopEventIn:
        return zova_semaphore_get_count(semaphore) > 0;
    case ZovaEventLoopEventOut:
        // Out is true while the count is below the maximum, that is, while a release would
        // succeed.
        return zova_semaphore_get_count(semaphore) < semaphore->max_count;
    default:
        zova_crash(ZOVA_CRASH_MESSAGE_CHECK);
    }
}

const ZovaEventLoopContract zova_semaphore_event_loop_contract = {
    .get_link = semaphore_get_link,
    .get_level = semaphore_get_level,
};
