// Counting semaphores (a maximum of 1 makes a binary one).
#pragma once

#include "zova/core/base.h"

typedef struct ZovaSemaphore ZovaSemaphore;

// New semaphore; `max_count` > 0 and `initial_count` <= `max_count`, else crash. Thread only.
ZovaSemaphore* zova_semaphore_alloc(uint32_t max_count, uint32_t initial_count);

// Crashes while an event loop watches the semaphore. Thread only.
void zova_semaphore_free(ZovaSemaphore* semaphore);

// Takes one count, waiting up to `timeout` ticks. ZovaStatusErrorTimeout (timeout != 0) or
// ZovaStatusErrorResource (timeout 0) when none comes; from an interrupt the timeout must be 0
// (else ZovaStatusErrorParameter). Success raises Out.
ZovaStatus zova_semaphore_acquire(ZovaSemaphore* semaphore, uint32_t timeout);

// Gives one count back; ZovaStatusErrorResource when already at the maximum. Any context.
// Success raises In.
ZovaStatus zova_semaphore_release(ZovaSemaphore* semaphore);

// Current count, and free places (maximum - count). Any context.
uint32_t zova_semaphore_get_count(ZovaSemaphore* semaphore);
uint32_t zova_semaphore_get_space(ZovaSemaphore* semaphore);
