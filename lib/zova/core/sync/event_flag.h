// Event flags: a word of 24 usable bits that threads wait on (any or all of a set of bits).
// Results are flag words; a result with bit 31 set (ZovaFlagError...) is an error.
#pragma once

#include "zova/core/base.h"

typedef struct ZovaEventFlag ZovaEventFlag;

// Highest usable bits; anything above crashes.
#define ZOVA_EVENT_FLAG_BITS 0x00FFFFFFu

// New flag word, all bits clear. Thread only.
ZovaEventFlag* zova_event_flag_alloc(void);

// Crashes while an event loop watches the flag. Thread only.
void zova_event_flag_free(ZovaEventFlag* flag);

// Sets `bits`. In a thread returns the word after setting (bits that released a clearing
// waiter may already be gone) and raises In when it has any of `bits`. From an interrupt the
// set and its In are deferred to the timer thread together, so whoever wakes sees the bits;
// returns `bits`, or ZovaFlagErrorResource when the timer thread's queue is full.
uint32_t zova_event_flag_set(ZovaEventFlag* flag, uint32_t bits);

// Clears `bits` and returns the word before; raises Out when a cleared bit had been set.
// From an interrupt the clear is deferred to the timer thread (ZovaFlagErrorResource when the
// queue is full).
uint32_t zova_event_flag_clear(ZovaEventFlag* flag, uint32_t bits);

// Current word. Any context.
uint32_t zova_event_flag_get(ZovaEventFlag* flag);

// Waits up to `timeout` ticks for any (ZovaFlagWaitAny) or all (ZovaFlagWaitAll) of `bits`
// (non-zero), then clears them unless ZovaFlagNoClear is given. Returns the word as it was
// when the wait ended, or ZovaFlagErrorTimeout (timeout != 0) / ZovaFlagErrorResource
// (timeout 0). Every successful wait raises Out. Thread only.
uint32_t zova_event_flag_wait(ZovaEventFlag* flag, uint32_t bits, uint32_t options, uint32_t timeout);
