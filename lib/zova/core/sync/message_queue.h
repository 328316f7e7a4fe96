// Message queues: fixed-size messages copied in and out, first in first out.
#pragma once

#include "zova/core/base.h"

typedef struct ZovaMessageQueue ZovaMessageQueue;

// Queue of `msg_count` messages of `msg_size` bytes (both > 0), storage included. Thread only.
ZovaMessageQueue* zova_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);

// Crashes while an event loop watches the queue. Thread only.
void zova_message_queue_free(ZovaMessageQueue* queue);

// Copies `msg` in, waiting up to `timeout` ticks for room. ZovaStatusErrorParameter for a null
// `msg`, or from an interrupt with a timeout; ZovaStatusErrorTimeout (timeout != 0) or
// ZovaStatusErrorResource (timeout 0) when it stays full. Success raises In.
ZovaStatus zova_message_queue_put(ZovaMessageQueue* queue, const void* msg, uint32_t timeout);

// Copies the oldest message into `msg`, waiting up to `timeout` ticks; results as for put.
// Success raises Out.
ZovaStatus zova_message_queue_get(ZovaMessageQueue* queue, void* msg, uint32_t timeout);

// Capacity in messages and message size in bytes.
uint32_t zova_message_queue_get_capacity(ZovaMessageQueue* queue);
uint32_t zova_message_queue_get_message_size(ZovaMessageQueue* queue);

// Messages waiting, and free places. Interrupt-safe.
uint32_t zova_message_queue_get_count(ZovaMessageQueue* queue);
uint32_t zova_message_queue_get_space(ZovaMessageQueue* queue);

// Drops every waiting message; raises Out when there were any. Thread only.
void zova_message_queue_reset(ZovaMessageQueue* queue);
