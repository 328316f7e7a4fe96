// Heap manager: one first-fit heap over the board's memory region 0, with coalescing of
// neighbouring free blocks, zero-filled allocation and release, fatal handling of every
// failure and optional per-thread accounting; plus the board's static pool for long-lived
// objects.
//
// The firmware's allocation functions carry host-safe names (zova_malloc, ...), so host
// libraries and test code keep the host allocator. Allocation never returns null: out of
// memory, a size of 0, use from an interrupt and a bad block all stop the system.
// Allocation is allowed before kernel_start() (single flow) and on kernel tasks afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct KernelTask KernelTask;

// `size` zeroed bytes, 8-aligned. Crashes with "malloc(0)" for 0, "out of memory" when no
// free block is large enough, "memmgt in ISR" in an interrupt.
void* zova_malloc(size_t size);
// count * size zeroed bytes; crashes with "calloc overflow" when the product exceeds 32 bits.
void* zova_calloc(size_t count, size_t size);
// Null pointer: as zova_malloc(size). Size 0: frees and returns null. Otherwise a new block
// with the old contents (as much as fits) and the old block freed.
void* zova_realloc(void* pointer, size_t size);
// Null is ignored. A pointer that is not an allocated block (double free) crashes.
void zova_free(void* pointer);
// A copy of `text` (must be non-null) including the terminator.
char* zova_strdup(const char* text);

// Free bytes, the heap's size, and the lowest free bytes ever (watermark).
size_t memmgr_get_free_heap(void);
size_t memmgr_get_total_heap(void);
size_t memmgr_get_minimum_free_heap(void);
// The largest free block's size, header included.
size_t memmgr_heap_get_max_free_block(void);

typedef void (*MemmgrPrintCallback)(const char* data, size_t size, void* context);

// One line "A %p S %lu\r\n" per free block (address and size) to `callback`; a null callback
// writes to the log's raw output.
void memmgr_heap_printf_free_blocks(MemmgrPrintCallback callback = nullptr, void* context = nullptr);

// `size` bytes from the board's static pool, or from the heap when the pool has no room.
// Never freed.
void* memmgr_alloc_from_pool(size_t size);
size_t memmgr_pool_get_free(void);
size_t memmgr_pool_get_max_block(void);

// Per-thread accounting of blocks a thread allocated and has not freed. Enabling a thread that
// is already traced, or disabling one that is not, crashes.
void memmgr_heap_enable_thread_trace(KernelTask* thread_id);
void memmgr_heap_disable_thread_trace(KernelTask* thread_id);
// Bytes (headers included) of the thread's recorded blocks that are still allocated;
// MEMMGR_HEAP_UNTRACED when the thread is not traced.
size_t memmgr_heap_get_thread_memory(KernelTask* thread_id);
#define MEMMGR_HEAP_UNTRACED ((size_t)-1)

// Routes cJSON's allocations to the firmware heap. (Debian's mbedTLS is built without a
// settable allocator, so it stays on the host allocator.)
void memmgr_install_library_hooks(void);

// Standard allocator over the firmware heap, for containers whose memory must count against
// it: std::vector<int, ZovaAllocator<int>>. Heap blocks are 8-aligned.
template <typename T>
struct ZovaAllocator {
    static_assert(alignof(T) <= 8, "the firmware heap aligns blocks to 8 bytes");
    using value_type = T;
    ZovaAllocator() noexcept = default;
    template <typename U>
    ZovaAllocator(const ZovaAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(zova_calloc(n, sizeof(T))); }
    void deallocate(T* pointer, size_t) noexcept { zova_free(pointer); }
    template <typename U>
    bool operator==(const ZovaAllocator<U>&) const noexcept { return true; }
};
