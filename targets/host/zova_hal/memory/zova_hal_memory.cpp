#include "zova_hal/memory/zova_hal_memory.h"

#include <atomic>

#include "zova/core/check.h"

namespace {

constexpr size_t kPoolAlignment = 8;

// The simulated SRAM: the heap's region and the static pool.
alignas(8) uint8_t memory_heap[ZOVA_HAL_MEMORY_HEAP_BYTES];
alignas(8) uint8_t memory_pool[ZOVA_HAL_MEMORY_POOL_BYTES];

const ZovaHalMemoryRegion memory_regions[] = {
    {memory_heap, sizeof(memory_heap)},
};

// Bytes of the pool handed out. A compare-and-swap bump is safe from every context (tasks,
// interrupts, outside threads) without masking anything.
std::atomic<size_t> memory_pool_used{0};

std::atomic<ZovaHalMemoryHeapTrackMode> memory_track_mode{ZovaHalMemoryHeapTrackModeNone};

}  // namespace

const ZovaHalMemoryRegion* zova_hal_memory_get_region(size_t index) {
    zova_check(index < sizeof(memory_regions) / sizeof(memory_regions[0]));
    return &memory_regions[index];
}

void* zova_hal_memory_alloc(size_t size) {
    if(size == 0 || size > sizeof(memory_pool)) return nullptr;
    const size_t rounded = (size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
    size_t used = memory_pool_used.load(std::memory_order_relaxed);
    do {
        if(rounded > sizeof(memory_pool) - used) return nullptr;
    } while(!memory_pool_used.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed));
    return memory_pool + used;
}

size_t zova_hal_memory_get_free(void) {
    return sizeof(memory_pool) - memory_pool_used.load(std::memory_order_relaxed);
}

size_t zova_hal_memory_max_pool_block(void) {
    // The pool is one bump region: its whole rest is one block.
    return zova_hal_memory_get_free();
}

ZovaHalMemoryHeapTrackMode zova_hal_memory_get_heap_track_mode(void) {
    return memory_track_mode.load(std::memory_order_relaxed);
}

void zova_hal_memory_set_heap_track_mode(ZovaHalMemoryHeapTrackMode mode) {
    zova_check(mode <= ZovaHalMemoryHeapTrackModeAll);
    memory_track_mode.store(mode, std::memory_order_relaxed);
}
