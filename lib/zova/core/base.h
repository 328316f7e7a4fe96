// Common vocabulary of the core runtime: status values, the wait-forever timeout and the
// results of flag waits.
#pragma once

#include <cstddef>
#include <cstdint>

typedef enum {
    ZovaStatusOk = 0,
    ZovaStatusError = -1,
    ZovaStatusErrorTimeout = -2,
    ZovaStatusErrorResource = -3,
    ZovaStatusErrorParameter = -4,
    ZovaStatusErrorNoMemory = -5,
    ZovaStatusErrorISR = -6,
    ZovaStatusReserved = 0x7FFFFFFF,
} ZovaStatus;

// Timeouts are in 1 ms kernel ticks; 0 tries once without waiting.
#define ZovaWaitForever 0xFFFFFFFFu

typedef enum {
    ZovaFlagWaitAny = 0x00000000u,
    ZovaFlagWaitAll = 0x00000001u,
    ZovaFlagNoClear = 0x00000002u,
} ZovaFlag;

// Flag-word results with bit 31 set are errors.
#define ZovaFlagError 0x80000000u
#define ZovaFlagErrorUnknown 0xFFFFFFFFu
#define ZovaFlagErrorTimeout 0xFFFFFFFEu
#define ZovaFlagErrorResource 0xFFFFFFFDu
#define ZovaFlagErrorParameter 0xFFFFFFFCu
#define ZovaFlagErrorISR 0xFFFFFFFAu

#define ZOVA_COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))
