/*
 * Wraps a kernel stream buffer whose record, kernel storage and byte area share one heap block,
 * with the bytes placed right after the record. Send and receive choose the interrupt or thread
 * kernel call, and from an interrupt a nonzero timeout moves nothing. After a transfer the
 * event-loop link is notified. A send raises In only once the bytes waiting reach the trigger
 * level, while a receive, or a reset that discarded bytes, raises Out. The contract at the end
 * gives an event loop the link and the current In or Out level.
 */
#include "zova/core/sync/stream_buffer.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop_link.h"
#include "zova/core/sync/event_loop_contracts.h"
#include "zova/core/sync/sync_object.h"

// The byte storage (size + 1 bytes) follows the record in the same block.
struct ZovaStreamBuffer {
    KernelStreamBufferStorage storage;
    KernelStreamBuffer* handle;
    ZovaEventLoopLink link;
    // At least 1 after alloc; the same value is handed to the kernel and compared in send.
    size_t trigger_level;
};

ZovaStreamBuffer* zova_stream_buffer_alloc(size_t size, size_t trigger_level) {
    zova_check(size > 0);
    // Keeps size + 1 from wrapping to 0 in the allocation below.
    zova_check(size < SIZE_MAX);
    zova_check(trigger_level <= size);
    // A trigger of 0 is stored as 1, so e.g. alloc(8, 0) wakes readers on the first byte.
    if(trigger_level == 0) trigger_level = 1;
    ZovaStreamBuffer* buffer = zova_sync::object_alloc<ZovaStreamBuffer>(size + 1);
    buffer->trigger_level = trigger_level;
    // buffer + 1 is the first byte past the record, inside the size + 1 extra bytes allocated with
    // it.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer + 1);
    buffer->handle = kernel_stream_buffer_create(&buffer->storage, size, trigger_level, bytes);
    return buffer;
}

void zova_stream_buffer_free(ZovaStreamBuffer* buffer) {
    zova_check(!kernel_in_isr());
    zova_check(buffer);
    zova_check(buffer->link.item_in == nullptr);
    zova_check(buffer->link.item_out == nullptr);
    kernel_stream_buffer_delete(buffer->handle);
    zova_sync::object_free(buffer);
}

size_t zova_stream_buffer_send(ZovaStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout) {
    zova_check(buffer);
    zova_check(data != nullptr || length == 0);
    size_t sent;
    if(kernel_in_isr()) {
        if(timeout != 0) return 0;
        bool woken = false;
        sent = kernel_stream_buffer_send_from_isr(buffer->handle, data, length, &woken);
    } else {
        sent = kernel_stream_buffer_send(buffer->handle, data, length, timeout);
    }
    // E.g. with a trigger of 4, sending 3 bytes into an empty buffer leaves 3 waiting and notifies
    // nothing; one more byte brings it to 4 and raises In.
    if(sent > 0 && kernel_stream_buffer_bytes_available(buffer->handle) >= buffer->trigger_level) {
        zova_event_loop_link_notify(&buffer->link, ZovaEventLoopEventIn);
    }
    return sent;
}

size_t zova_stream_buffer_receive(ZovaStreamBuffer* buffer, void* data, size_t length, uint32_t timeout) {
    zova_check(buffer);
    zova_check(data != nullptr || length == 0);
    size_t received;
    if(kernel_in_isr()) {
        if(timeout != 0) return 0;
        bool woken = false;
        received = kernel_stream_buffer_receive_from_isr(buffer->handle, data, length, &woken);
    } else {
        received = kernel_stream_buffer_receive(buffer->handle, data, length, timeout);
    }
    if(received > 0) zova_event_loop_link_notify(&buffer->link, ZovaEventLoopEventOut);
    return received;
}

size_t zova_stream_buffer_bytes_available(ZovaStreamBuffer* buffer) {
    zova_check(buffer);
    return kernel_stream_buffer_bytes_available(buffer->handle);
}

size_t zova_stream_buffer_spaces_available(ZovaStreamBuffer* buffer) {
    zova_check(buffer);
    return kernel_stream_buffer_spaces_available(buffer->handle);
}

ZovaStatus zova_stream_buffer_reset(ZovaStreamBuffer* buffer) {
    zova_check(!kernel_in_isr());
    zova_check(buffer);
    // Read before the reset, since a successful reset leaves nothing to count.
    const bool had_bytes = kernel_stream_buffer_bytes_available(buffer->handle) > 0;
    if(!kernel_stream_buffer_reset(buffer->handle)) return ZovaStatusError;
    if(had_bytes) zova_event_loop_link_notify(&buffer->link, ZovaEventLoopEventOut);
    return ZovaStatusOk;
}

static ZovaEventLoopLink* stream_buffer_get_link(void* object) {
    zova_check(object);
    return &static_cast<ZovaStreamBuffer*>(object)->link;
}

static bool stream_buffer_get_level(void* object, ZovaEventLoopEvent event) {
    ZovaStreamBuffer* buffer = static_cast<ZovaStreamBuffer*>(object);
    switch(event & ZovaEventLoopEventMask) {
    case ZovaEventLoopEventIn:
        // The In level is true for any byte waiting, not only once the trigger level is reached.
        return zova_stream_buffer_bytes_available(buffer) > 0;
    case ZovaEventLoopEventOut:
        return zova_stream_buffer_spaces_available(buffer) > 0;
    default:
        zova_crash(ZOVA_CRASH_MESSAGE_CHECK);
    }
}

const ZovaEventLoopContract zova_stream_buffer_event_loop_contract = {
    .get_link = stream_buffer_get_link,
    .get_level = stream_buffer_get_level,
};
