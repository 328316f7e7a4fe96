// Stream buffers: a byte stream from one writer to one reader. A blocked reader (and a
// subscribed event loop) wakes once the bytes available reach the trigger level.
#pragma once

#include "zova/core/base.h"

typedef struct ZovaStreamBuffer ZovaStreamBuffer;

// Buffer of `size` bytes (> 0) with `trigger_level` (<= size; 0 counts as 1).
ZovaStreamBuffer* zova_stream_buffer_alloc(size_t size, size_t trigger_level);

// Crashes while an event loop watches the buffer. Thread only.
void zova_stream_buffer_free(ZovaStreamBuffer* buffer);

// Waits up to `timeout` ticks for room for all `length` bytes, then writes as many as fit;
// returns the bytes written. From an interrupt the timeout must be 0 (else nothing is written).
// Raises In when the bytes available reach the trigger level.
size_t zova_stream_buffer_send(ZovaStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout);

// Waits up to `timeout` ticks while empty, then reads up to `length` bytes; returns the bytes
// read (interrupt rule as for send). Raises Out when bytes were read.
size_t zova_stream_buffer_receive(ZovaStreamBuffer* buffer, void* data, size_t length, uint32_t timeout);

// Bytes waiting and free space. Any context.
size_t zova_stream_buffer_bytes_available(ZovaStreamBuffer* buffer);
size_t zova_stream_buffer_spaces_available(ZovaStreamBuffer* buffer);

// Empties the buffer; ZovaStatusError while a reader or writer is blocked on it. Thread only.
ZovaStatus zova_stream_buffer_reset(ZovaStreamBuffer* buffer);
