/*
 * Wraps a kernel queue in one block that holds the record, the kernel storage and the message
 * buffer behind it. Put and get choose interrupt or thread kernel calls, turn failures into
 * statuses, and notify the event-loop link only on success: In after a put, Out after a get or
 * after a reset that dropped messages. The exported contract lets an event loop find that link and
 * read the In and Out levels from the live counts. Free crashes while either direction is watched.
 */
#include "zova/core/sync/message_queue.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_link.h"
#include "zova/core/sync/event_loop_contracts.h"
#include "zova/core/sync/sync_object.h"

// The message storage follows the record in the same block.
struct ZovaMessageQueue {
    // Kernel control block that kernel_queue_create fills in; `handle` is what every later kernel
    // call uses.
    KernelQueueStorage storage;
    KernelQueue* handle;
    // Non-null items mark directions an event loop is watching; free checks both.
    ZovaEventLoopLink link;
    // Kept for the capacity and message-size getters.
    uint32_t msg_count;
    uint32_t msg_size;
};

ZovaMessageQueue* zova_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    zova_check(!kernel_in_isr());
    zova_check(msg_count > 0 && msg_size > 0);
    // Computed in 64 bits so an oversized request crashes rather than wrapping: 65536 * 65536 =
    // 2^32, one above UINT32_MAX, would be 0 in 32 bits.
    const uint64_t buffer_size = (uint64_t)msg_count * msg_size;
    zova_check(buffer_size <= UINT32_MAX);
    // The extra buffer_size bytes are placed just after the record, which is why `queue + 1`
    // addresses the message storage.
    ZovaMessageQueue* queue = zova_sync::object_alloc<ZovaMessageQueue>((size_t)buffer_size);
    queue->msg_count = msg_count;
    queue->msg_size = msg_size;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(queue + 1);
    queue->handle = kernel_queue_create(&queue->storage, msg_count, msg_size, buffer);
    return queue;
}

void zova_message_queue_free(ZovaMessageQueue* queue) {
    zova_check(!kernel_in_isr());
    zova_check(queue);
    zova_check(queue->link.item_in == nullptr);
    zova_check(queue->link.item_out == nullptr);
    kernel_queue_delete(queue->handle);
    zova_sync::object_free(queue);
}

ZovaStatus zova_message_queue_put(ZovaMessageQueue* queue, const void* msg, uint32_t timeout) {
    zova_check(queue);
    if(msg == nullptr) return ZovaStatusErrorParameter;
    if(kernel_in_isr()) {
        // Interrupt forms cannot block, so any timeout is refused before the queue is touched.
        if(timeout != 0) return ZovaStatusErrorParameter;
        bool woken = false;
        if(!kernel_queue_send_from_isr(queue->handle, msg, &woken)) return ZovaStatusErrorResource;
    } else if(!kernel_queue_send(queue->handle, msg, timeout)) {
        // A failure with timeout 0 means the queue was full at the moment of the try; with a
        // timeout it means the wait ran out.
        return timeout != 0 ? ZovaStatusErrorTimeout : ZovaStatusErrorResource;
    }
    // Reached only on success, so a failed put raises no In.
    zova_event_loop_link_notify(&queue->link, ZovaEventLoopEventIn);
    return ZovaStatusOk;
}

ZovaStatus zova_message_queue_get(ZovaMessageQueue* queue, void* msg, uint32_t timeout) {
    zova_check(queue);
    if(msg == nullptr) return ZovaStatusErrorParameter;
    if(kernel_in_isr()) {
        if(timeout != 0) return ZovaStatusErrorParameter;
        bool woken = false;
        if(!kernel_queue_receive_from_isr(queue->handle, msg, &woken)) return ZovaStatusErrorResource;
    } else if(!kernel_queue_receive(queue->handle, msg, timeout)) {
        // Same mapping as put: ErrorResource for timeout 0, ErrorTimeout otherwise.
        return timeout != 0 ? ZovaStatusErrorTimeout : ZovaStatusErrorResource;
    }
    zova_event_loop_link_notify(&queue->link, ZovaEventLoopEventOut);
    return ZovaStatusOk;
}

uint32_t zova_message_queue_get_capacity(ZovaMessageQueue* queue) {
    zova_check(queue);
    return queue->msg_count;
}

uint32_t zova_message_queue_get_message_size(ZovaMessageQueue* queue) {
    zova_check(queue);
    return queue->msg_size;
}

uint32_t zova_message_queue_get_count(ZovaMessageQueue* queue) {
    zova_check(queue);
    return kernel_queue_messages_waiting(queue->handle);
}

uint32_t zova_message_queue_get_space(ZovaMessageQueue* queue) {
    zova_check(queue);
    return kernel_queue_spaces_available(queue->handle);
}

void zova_message_queue_reset(ZovaMessageQueue* queue) {
    zova_check(!kernel_in_isr());
    zova_check(queue);
    // Read before the reset so that resetting an empty queue raises no Out.
    const bool had_messages = kernel_queue_messages_waiting(queue->handle) > 0;
    kernel_queue_reset(queue->handle);
    if(had_messages) zova_event_loop_link_notify(&queue->link, ZovaEventLoopEventOut);
}

static ZovaEventLoopLink* message_queue_get_link(void* object) {
    zova_check(object);
    return &static_cast<ZovaMessageQueue*>(object)->link;
}

// In is high while any message waits, Out while any place is free. Other bits in `event`, such as
// the edge flag, are masked off; a value naming both directions or neither reaches the crash.
static bool message_queue_get_level(void* object, ZovaEventLoopEvent event) {
    ZovaMessageQueue* queue = static_cast<ZovaMessageQueue*>(object);
    switch(event & ZovaEventLoopEventMask) {
    case ZovaEventLoopEventIn:
        return zova_message_queue_get_count(queue) > 0;
    case ZovaEventLoopEventOut:
        return zova_message_queue_get_space(queue) > 0;
    default:
        zova_crash(ZOVA_CRASH_MESSAGE_CHECK);
    }
}

const ZovaEventLoopContract zova_message_queue_event_loop_contract = {
    .get_link = message_queue_get_link,
    .get_level = message_queue_get_level,
};
