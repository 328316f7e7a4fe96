// Board memory: the region that the heap manages and the static pool that long-lived service
// objects are taken from. On the host both are static arrays standing in for the SRAM.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct {
    void* start;
    size_t size_bytes;
} ZovaHalMemoryRegion;

// Which threads' heap use is accounted.
typedef enum {
    ZovaHalMemoryHeapTrackModeNone = 0,
    ZovaHalMemoryHeapTrackModeMain = 1,  // the main applications
    ZovaHalMemoryHeapTrackModeTree = 2,  // a new thread inherits its creator's setting
    ZovaHalMemoryHeapTrackModeAll = 3,   // every thread
} ZovaHalMemoryHeapTrackMode;

#define ZOVA_HAL_MEMORY_HEAP_BYTES (2u * 1024u * 1024u)
#define ZOVA_HAL_MEMORY_POOL_BYTES (128u * 1024u)

// Region `index` of the heap memory; only region 0 exists (crash for any other index).
const ZovaHalMemoryRegion* zova_hal_memory_get_region(size_t index);

// `size` bytes from the static pool, 8-aligned; null when the pool has no room. Pool memory is
// never returned. Safe from any context.
void* zova_hal_memory_alloc(size_t size);

// Bytes left in the pool.
size_t zova_hal_memory_get_free(void);

// The largest block zova_hal_memory_alloc() can still return.
size_t zova_hal_memory_max_pool_block(void);

ZovaHalMemoryHeapTrackMode zova_hal_memory_get_heap_track_mode(void);

// Simulator option (default None).
void zova_hal_memory_set_heap_track_mode(ZovaHalMemoryHeapTrackMode mode);
