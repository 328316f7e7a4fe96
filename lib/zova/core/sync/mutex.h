// Mutexes: normal or recursive kernel mutexes with priority inheritance. A normal mutex taken
// twice by the same thread blocks that thread; a recursive one counts.
#pragma once

#include "zova/core/base.h"

typedef struct KernelTask KernelTask;
// The kernel task handle of a thread (as in zova/core/thread/thread.h).
typedef KernelTask* ZovaThreadId;

typedef enum {
    ZovaMutexTypeNormal = 0,
    ZovaMutexTypeRecursive = 1,
} ZovaMutexType;

typedef struct ZovaMutex ZovaMutex;

// New mutex of `type`; any other type crashes. Thread only.
ZovaMutex* zova_mutex_alloc(ZovaMutexType type);

// Releases the mutex. Thread only; crashes while an event loop watches it.
void zova_mutex_free(ZovaMutex* mutex);

// Takes the mutex, waiting up to `timeout` ticks. ZovaStatusErrorISR from an interrupt,
// ZovaStatusErrorTimeout (timeout != 0) or ZovaStatusErrorResource (timeout 0) when it stays
// taken. Success raises Out on the mutex's link.
ZovaStatus zova_mutex_acquire(ZovaMutex* mutex, uint32_t timeout);

// Gives the mutex back. ZovaStatusErrorISR from an interrupt, ZovaStatusErrorResource when the
// caller does not hold it. Success raises In.
ZovaStatus zova_mutex_release(ZovaMutex* mutex);

// The holding thread, or null. Interrupt-safe.
ZovaThreadId zova_mutex_get_owner(ZovaMutex* mutex);
