// First-fit heap over the board's memory region 0.
//
// Every block starts with an 8-byte header: the offset of the next free block (from the heap
// start; all ones while the block is allocated) and the block's size in bytes, header
// included, with the top bit marking an allocated block. Free blocks form a list in address
// order between a start marker (here) and an end marker (the last 8 bytes of the region).
// Offsets instead of pointers keep the header at 8 bytes on a 64-bit host.
//
// All heap state changes with the scheduler suspended; interrupts never touch the heap. The
// per-thread accounting maps live on the host allocator, so recording an allocation never
// allocates from this heap (no recursion guard is needed).
#include "zova/core/memmgr/memmgr.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova_hal/memory/zova_hal_memory.h"

namespace {

constexpr uint32_t kAllocatedBit = 0x80000000u;
constexpr uint32_t kNullLink = 0xFFFFFFFFu;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kAlignment = 8;
// A block is split only when more than this would be left over.
constexpr size_t kMinimumRest = 2 * kHeaderBytes;
// The largest request whose block size keeps the top bit clear.
constexpr size_t kMaximumRequest = kAllocatedBit - kHeaderBytes - kAlignment;

struct BlockLink {
    uint32_t next;  // offset of the next free block; kNullLink while allocated
    uint32_t size;  // bytes including this header; top bit = allocated
};
static_assert(sizeof(BlockLink) == kHeaderBytes);

struct HeapLayout {
    uint8_t* base;      // region start aligned up to 8: offset 0
    uint32_t end;       // offset of the end marker
};

using PointerSizes = std::unordered_map<void*, size_t>;

struct Heap {
    bool ready = false;
    HeapLayout layout{};
    BlockLink start{};
    size_t free_bytes = 0;
    size_t minimum_free = 0;
    std::unordered_map<KernelTask*, PointerSizes> traces;
};

Heap heap;

HeapLayout heap_layout() {
    const ZovaHalMemoryRegion* region = zova_hal_memory_get_region(0);
    const auto first = reinterpret_cast<uintptr_t>(region->start);
    const uintptr_t begin = (first + kAlignment - 1) & ~(uintptr_t)(kAlignment - 1);
    const uintptr_t end = (first + region->size_bytes) & ~(uintptr_t)(kAlignment - 1);
    zova_check(end > begin + 4 * kHeaderBytes && end - begin < kAllocatedBit);
    return {reinterpret_cast<uint8_t*>(begin), static_cast<uint32_t>(end - begin - kHeaderBytes)};
}

BlockLink* block_at(uint32_t offset) {
    return reinterpret_cast<BlockLink*>(heap.layout.base + offset);
}

uint32_t block_offset(const void* block) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(block) - heap.layout.base);
}

// Scheduler suspension for one heap operation (nothing to suspend before the kernel starts).
class HeapSection {
public:
    HeapSection() { kernel_scheduler_suspend(); }
    ~HeapSection() { kernel_scheduler_resume(); }
    HeapSection(const HeapSection&) = delete;
    HeapSection& operator=(const HeapSection&) = delete;
};

// Heap calls come from tasks, or from the single flow before the kernel starts.
void heap_check_context() {
    if(kernel_in_isr()) zova_crash("memmgt in ISR");
    zova_check(!kernel_is_started() || kernel_task_get_current() != nullptr);
}

void heap_init_locked() {
    if(heap.ready) return;
    heap.layout = heap_layout();
    BlockLink* end = new(block_at(heap.layout.end)) BlockLink{kNullLink, 0};
    (void)end;
    new(block_at(0)) BlockLink{heap.layout.end, heap.layout.end};
    heap.start = {0, 0};
    heap.free_bytes = heap.layout.end;
    heap.minimum_free = heap.layout.end;
    heap.ready = true;
}

// Inserts a free block in address order, merging it with the free block right before it and
// right after it (never with the end marker).
void heap_insert_free_locked(uint32_t offset) {
    BlockLink* block = block_at(offset);
    BlockLink* previous = &heap.start;
    uint32_t previous_offset = kNullLink;
    while(previous->next < offset) {
        previous_offset = previous->next;
        previous = block_at(previous_offset);
    }
    const uint32_t next_offset = previous->next;

    bool merged_with_previous = false;
    if(previous != &heap.start && previous_offset + previous->size == offset) {
        previous->size += block->size;
        block = previous;
        offset = previous_offset;
        merged_with_previous = true;
    }
    if(next_offset != heap.layout.end && offset + block->size == next_offset) {
        const BlockLink* next = block_at(next_offset);
        block->size += next->size;
        block->next = next->next;
    } else {
        block->next = next_offset;
    }
    if(!merged_with_previous) previous->next = offset;
}

void heap_trace_add_locked(void* pointer, size_t size) {
    if(heap.traces.empty()) return;
    auto trace = heap.traces.find(kernel_task_get_current());
    if(trace != heap.traces.end()) trace->second[pointer] = size;
}

void heap_trace_remove_locked(void* pointer) {
    if(heap.traces.empty()) return;
    auto trace = heap.traces.find(kernel_task_get_current());
    if(trace != heap.traces.end()) trace->second.erase(pointer);
}

// The block of an allocated payload, or null when the pointer is no allocated block.
BlockLink* heap_allocated_block(void* pointer) {
    const auto* bytes = static_cast<const uint8_t*>(pointer);
    if(!heap.ready || bytes < heap.layout.base + kHeaderBytes ||
       bytes >= heap.layout.base + heap.layout.end ||
       (bytes - heap.layout.base) % kAlignment != 0) {
        return nullptr;
    }
    BlockLink* block = block_at(block_offset(bytes - kHeaderBytes));
    if((block->size & kAllocatedBit) == 0 || block->next != kNullLink) return nullptr;
    const uint32_t size = block->size & ~kAllocatedBit;
    if(size <= kHeaderBytes || size % kAlignment != 0 ||
       block_offset(block) + size > heap.layout.end) {
        return nullptr;
    }
    return block;
}

}  // namespace

void* zova_malloc(size_t size) {
    heap_check_context();
    BlockLink* result = nullptr;
    {
        HeapSection section;
        heap_init_locked();
        size_t wanted = 0;
        if(size > 0 && size <= kMaximumRequest) {
            wanted = (size + kHeaderBytes + kAlignment - 1) & ~(kAlignment - 1);
        }
        if(wanted > 0 && wanted <= heap.free_bytes) {
            BlockLink* previous = &heap.start;
            uint32_t offset = previous->next;
            BlockLink* block = block_at(offset);
            while(block->size < wanted && block->next != kNullLink) {
                previous = block;
                offset = block->next;
                block = block_at(offset);
            }
            if(offset != heap.layout.end) {
                previous->next = block->next;
                if(block->size - wanted > kMinimumRest) {
                    const uint32_t rest_offset = offset + static_cast<uint32_t>(wanted);
                    zova_check(rest_offset % kAlignment == 0);
                    new(block_at(rest_offset))
                        BlockLink{kNullLink, block->size - static_cast<uint32_t>(wanted)};
                    block->size = static_cast<uint32_t>(wanted);
                    heap_insert_free_locked(rest_offset);
                }
                heap.free_bytes -= block->size;
                heap.minimum_free = std::min(heap.minimum_free, heap.free_bytes);
                heap_trace_add_locked(block + 1, block->size);
                block->size |= kAllocatedBit;
                block->next = kNullLink;
                result = block;
            }
        }
    }
    if(result == nullptr) zova_crash(size == 0 ? "malloc(0)" : "out of memory");
    void* payload = result + 1;
    memset(payload, 0, (result->size & ~kAllocatedBit) - kHeaderBytes);
    return payload;
}

void* zova_calloc(size_t count, size_t size) {
    uint32_t total = 0;
    if(count > UINT32_MAX || size > UINT32_MAX ||
       __builtin_mul_overflow(static_cast<uint32_t>(count), static_cast<uint32_t>(size), &total)) {
        zova_crash("calloc overflow");
    }
    return zova_malloc(total);
}

void zova_free(void* pointer) {
    if(pointer == nullptr) return;
    heap_check_context();
    bool bad_block = false;
    {
        HeapSection section;
        BlockLink* block = heap_allocated_block(pointer);
        if(block == nullptr) {
            bad_block = true;
        } else {
            block->size &= ~kAllocatedBit;
            heap.free_bytes += block->size;
            heap_trace_remove_locked(pointer);
            memset(pointer, 0, block->size - kHeaderBytes);
            heap_insert_free_locked(block_offset(block));
        }
    }
    if(bad_block) zova_crash("FreeRTOS Assert");
}

void* zova_realloc(void* pointer, size_t size) {
    if(pointer == nullptr) return zova_malloc(size);
    if(size == 0) {
        zova_free(pointer);
        return nullptr;
    }
    heap_check_context();
    size_t old_payload = 0;
    {
        HeapSection section;
        const BlockLink* block = heap_allocated_block(pointer);
        if(block != nullptr) old_payload = (block->size & ~kAllocatedBit) - kHeaderBytes;
    }
    if(old_payload == 0) zova_crash("FreeRTOS Assert");
    void* moved = zova_malloc(size);
    memcpy(moved, pointer, std::min(old_payload, size));
    zova_free(pointer);
    return moved;
}

char* zova_strdup(const char* text) {
    zova_check(text != nullptr);
    const size_t size = strlen(text) + 1;
    auto* copy = static_cast<char*>(zova_malloc(size));
    memcpy(copy, text, size);
    return copy;
}

// The three figures are plain reads (the crash report uses them from any context).
size_t memmgr_get_free_heap(void) {
    return heap.ready ? heap.free_bytes : heap_layout().end;
}

size_t memmgr_get_total_heap(void) {
    return heap.ready ? heap.layout.end : heap_layout().end;
}

size_t memmgr_get_minimum_free_heap(void) {
    return heap.ready ? heap.minimum_free : heap_layout().end;
}

size_t memmgr_heap_get_max_free_block(void) {
    heap_check_context();
    HeapSection section;
    heap_init_locked();
    size_t largest = 0;
    for(uint32_t offset = heap.start.next; offset != heap.layout.end;
        offset = block_at(offset)->next) {
        largest = std::max<size_t>(largest, block_at(offset)->size);
    }
    return largest;
}

void memmgr_heap_printf_free_blocks(MemmgrPrintCallback callback, void* context) {
    heap_check_context();
    std::vector<std::pair<const void*, uint32_t>> blocks;
    {
        HeapSection section;
        heap_init_locked();
        for(uint32_t offset = heap.start.next; offset != heap.layout.end;
            offset = block_at(offset)->next) {
            blocks.emplace_back(block_at(offset), block_at(offset)->size);
        }
    }
    for(const auto& [address, size] : blocks) {
        char line[64];
        const int length = snprintf(
            line, sizeof(line), "A %p S %lu\r\n", address, static_cast<unsigned long>(size));
        if(callback) {
            callback(line, static_cast<size_t>(length), context);
        } else {
            zova_log_tx(reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(length));
        }
    }
}

void* memmgr_alloc_from_pool(size_t size) {
    void* memory = zova_hal_memory_alloc(size);
    return memory ? memory : zova_malloc(size);
}

size_t memmgr_pool_get_free(void) {
    return zova_hal_memory_get_free();
}

size_t memmgr_pool_get_max_block(void) {
    return zova_hal_memory_max_pool_block();
}

void memmgr_heap_enable_thread_trace(KernelTask* thread_id) {
    heap_check_context();
    bool added = false;
    {
        HeapSection section;
        added = heap.traces.try_emplace(thread_id).second;
    }
    zova_check(added);
}

void memmgr_heap_disable_thread_trace(KernelTask* thread_id) {
    heap_check_context();
    size_t removed = 0;
    {
        HeapSection section;
        removed = heap.traces.erase(thread_id);
    }
    zova_check(removed == 1);
}

size_t memmgr_heap_get_thread_memory(KernelTask* thread_id) {
    heap_check_context();
    HeapSection section;
    auto trace = heap.traces.find(thread_id);
    if(trace == heap.traces.end()) return MEMMGR_HEAP_UNTRACED;
    size_t balance = 0;
    for(const auto& [pointer, size] : trace->second) {
        const BlockLink* block = static_cast<const BlockLink*>(pointer) - 1;
        if((block->size & kAllocatedBit) != 0 && block->next == kNullLink) balance += size;
    }
    return balance;
}

void memmgr_install_library_hooks(void) {
    cJSON_Hooks hooks = {};
    hooks.malloc_fn = zova_malloc;
    hooks.free_fn = zova_free;
    cJSON_InitHooks(&hooks);
}
