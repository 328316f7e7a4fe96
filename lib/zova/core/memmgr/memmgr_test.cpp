/*
 * Checks the firmware heap through its public functions and the block header: block sizes for
 * given requests, splitting and coalescing as seen in the free-block listing, zero-filling,
 * realloc and calloc, the low-water mark, per-thread accounting, the static pool, the standard
 * allocator, the cJSON hooks and the fatal paths. Each case runs on a kernel task through run()
 * after SetUp starts a fresh kernel; the single-flow case allocates before any start. Every
 * expected size follows one rule: an 8-byte header plus the request rounded up to 8, so 9 bytes
 * give 8 + 16 = 24.
 */
#include "zova/core/memmgr/memmgr.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova_hal/debug/zova_hal_debug.h"
#include "zova_hal/memory/zova_hal_memory.h"

namespace {

// Size of the block behind a payload, header included (the header's second word).
uint32_t block_size(const void* payload) {
    // The header's second word is the uint32_t just before the payload; only its low 31 bits are
    // taken as the size.
    return static_cast<const uint32_t*>(payload)[-1] & 0x7FFFFFFFu;
}

// Collects the whole listing into one string through the callback's context pointer, so tests can
// compare exact lines and their positions.
std::string free_blocks() {
    std::string text;
    memmgr_heap_printf_free_blocks(
        [](const char* data, size_t size, void* context) {
            static_cast<std::string*>(context)->append(data, size);
        },
        &text);
    return text;
}

// Builds the line the listing is expected to print for one free block whose header is at `header`.
std::string free_block_line(const void* header, size_t size) {
    char line[64];
    snprintf(line, sizeof(line), "A %p S %zu\r\n", header, size);
    return line;
}

// Every test case runs in its own process, so the heap starts fresh: one free block.
class MemmgrTest : public KernelTest {
protected:
    void SetUp() override {
        // Kernel asserts go to the crash handler, which is why a bad free in MisuseCrashes ends
        // with the crash exit status and a FreeRTOS Assert message.
        init_kernel(zova_crash_kernel_assert);
        zova_log_init();
        kernel_start();
    }
};

TEST_F(MemmgrTest, BlockSizesSplittingAndCoalescing) {
    run([] {
        struct Case {
            size_t request;
            uint32_t block;
        };
        // Each pair is a request and its expected block: 100 rounds to 104, plus 8 gives 112; 1
        // and 8 both give 16.
        const Case cases[] = {{1, 16}, {8, 16}, {9, 24}, {16, 24}, {17, 32}, {100, 112}};
        for(const Case& c : cases) {
            const size_t before = memmgr_get_free_heap();
            void* p = zova_malloc(c.request);
            EXPECT_EQ(block_size(p), c.block) << c.request;
            // Free bytes drop by the whole block, header included, and come back exactly on free,
            // so each case starts from the same state.
            EXPECT_EQ(before - memmgr_get_free_heap(), c.block) << c.request;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            zova_free(p);
            EXPECT_EQ(memmgr_get_free_heap(), before);
        }

        // A 40-byte hole between two allocated blocks.
        void* hole = zova_malloc(32);
        // The guard keeps the freed hole from merging with the free rest of the heap behind it.
        void* guard = zova_malloc(1);
        ASSERT_EQ(block_size(hole), 40u);
        zova_free(hole);
        // 24 wanted: the rest (16) is too small to split, the whole 40 is taken.
        void* whole = zova_malloc(16);
        EXPECT_EQ(whole, hole);
        EXPECT_EQ(block_size(whole), 40u);
        zova_free(whole);
        // 16 wanted: split, the 24-byte tail stays free in place.
        void* part = zova_malloc(8);
        EXPECT_EQ(part, hole);
        EXPECT_EQ(block_size(part), 16u);
        const uint8_t* header = static_cast<uint8_t*>(hole) - 8;
        // The split tail lies 16 bytes past the hole's header and is the first free block listed
        // (position 0).
        EXPECT_EQ(free_blocks().find(free_block_line(header + 16, 24)), 0u) << free_blocks();
        zova_free(part);
        zova_free(guard);

        // Two freed neighbours become one block of their combined size.
        void* a = zova_malloc(32);
        void* b = zova_malloc(32);
        void* c = zova_malloc(1);
        zova_free(a);
        // Freeing b next to the already free a merges them: 40 + 40 = 80, listed at a's header.
        zova_free(b);
        EXPECT_EQ(free_blocks().find(free_block_line(static_cast<uint8_t*>(a) - 8, 80)), 0u)
            << free_blocks();
        // 72 bytes need 8 + 72 = 80, an exact fit for the merged block, so first fit returns a's
        // address.
        void* ab = zova_malloc(72);
        EXPECT_EQ(ab, a);
        EXPECT_EQ(block_size(ab), 80u);
        zova_free(ab);
        zova_free(c);

        // Everything freed: one free block again, the whole heap.
        EXPECT_EQ(memmgr_get_free_heap(), memmgr_get_total_heap());
        EXPECT_EQ(memmgr_heap_get_max_free_block(), memmgr_get_total_heap());
        // The single free block begins at region 0's start, so the first header lies at the
        // region's first byte.
        EXPECT_EQ(free_blocks(), free_block_line(zova_hal_memory_get_region(0)->start,
                                                 memmgr_get_total_heap()));
    });
    // The heap's size is 8 below ZOVA_HAL_MEMORY_HEAP_BYTES, so a request of the full count can
    // never fit.
    EXPECT_EQ(memmgr_get_total_heap(), ZOVA_HAL_MEMORY_HEAP_BYTES - 8);
}

TEST_F(MemmgrTest, ZeroFillReallocCallocAndWatermark) {
    run([] {
        const size_t total = memmgr_get_total_heap();
        auto* p = static_cast<uint8_t*>(zova_malloc(64));
        memset(p, 0xAB, 64);
        zova_free(p);
        // Reads the freed block on purpose: free zero-fills the payload, so the 0xAB pattern is
        // gone.
        EXPECT_EQ(p[0], 0);  // freed data is erased
        EXPECT_EQ(p[63], 0);
        auto* q = static_cast<uint8_t*>(zova_malloc(64));
        // First fit hands back the same address, so the zero check covers memory that held the
        // pattern.
        ASSERT_EQ(q, p);
        EXPECT_EQ(std::vector<uint8_t>(q, q + 64), std::vector<uint8_t>(64, 0));

        // realloc: null behaves as malloc, growing keeps the contents, 0 frees.
        auto* r = static_cast<char*>(zova_realloc(nullptr, 10));
        EXPECT_EQ(block_size(r), 24u);
        strcpy(r, "keep me");
        r = static_cast<char*>(zova_realloc(r, 300));
        EXPECT_STREQ(r, "keep me");
        // 300 rounds to 304, block 312; the text moved with it.
        EXPECT_EQ(block_size(r), 312u);
        r = static_cast<char*>(zova_realloc(r, 4));
        // Shrinking to 4 keeps only what fits, the first four characters.
        EXPECT_EQ(std::string(r, 4), "keep");
        EXPECT_EQ(zova_realloc(r, 0), nullptr);

        auto* array = static_cast<uint32_t*>(zova_calloc(3, sizeof(uint32_t)));
        EXPECT_EQ(block_size(array), 24u);
        char* copy = zova_strdup("text");
        EXPECT_STREQ(copy, "text");
        // "text" plus its terminator is 5 bytes, block 16.
        EXPECT_EQ(block_size(copy), 16u);

        const size_t now_free = memmgr_get_free_heap();
        void* big = zova_malloc(100000);
        zova_free(big);
        EXPECT_EQ(memmgr_get_free_heap(), now_free);
        // The mark keeps the dip of 100008 bytes (100000 is already a multiple of 8, plus the
        // header) even after the block is freed.
        EXPECT_EQ(memmgr_get_minimum_free_heap(), now_free - 100008);
        zova_free(array);
        zova_free(copy);
        zova_free(q);
        EXPECT_EQ(memmgr_get_free_heap(), total);
    });
}

// A thread that leaks 100 bytes and exits leaves a balance of 112; a block it allocated and
// another thread freed no longer counts.
TEST_F(MemmgrTest, ThreadAccounting) {
    // Static, so the capture-less task lambda can reach them.
    static KernelTaskStorage storage;
    static void* handed_over = nullptr;
    static std::atomic<bool> child_done{false};
    run([] {
        KernelTask* child = kernel_task_create(
            &storage,
            [](void*) {
                zova_malloc(100);                // leaked
                zova_free(zova_malloc(40));      // freed by itself
                handed_over = zova_malloc(200);  // freed by the parent
                child_done = true;
                kernel_task_delete(nullptr);
            },
            nullptr, "Child", 10, nullptr, 256);
        EXPECT_EQ(memmgr_heap_get_thread_memory(child), MEMMGR_HEAP_UNTRACED);
        memmgr_heap_enable_thread_trace(child);
        EXPECT_EQ(memmgr_heap_get_thread_memory(child), 0u);
        while(!child_done) kernel_task_delay(1);
        // 100 gives block 112 and 200 gives 208; the 48-byte block the child freed itself no
        // longer counts. The child has deleted itself, yet its balance is still readable.
        EXPECT_EQ(memmgr_heap_get_thread_memory(child), 112u + 208u);
        zova_free(handed_over);
        // A free from another thread takes the 208 off the child's balance.
        EXPECT_EQ(memmgr_heap_get_thread_memory(child), 112u);
        memmgr_heap_disable_thread_trace(child);
        EXPECT_EQ(memmgr_heap_get_thread_memory(child), MEMMGR_HEAP_UNTRACED);
    });
}

TEST_F(MemmgrTest, PoolAllocatorAndLibraryHooks) {
    run([] {
        const size_t pool_free = memmgr_pool_get_free();
        const size_t heap_free = memmgr_get_free_heap();
        void* a = memmgr_alloc_from_pool(10);
        // 10 bytes take 16 of the pool, whose rest stays one contiguous block, so its largest
        // block equals its free count.
        EXPECT_EQ(memmgr_pool_get_free(), pool_free - 16);
        EXPECT_EQ(memmgr_pool_get_max_block(), pool_free - 16);
        EXPECT_EQ(memmgr_get_free_heap(), heap_free);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
        // Larger than the pool's rest: from the heap.
        void* b = memmgr_alloc_from_pool(pool_free);
        EXPECT_EQ(memmgr_pool_get_free(), pool_free - 16);
        EXPECT_EQ(block_size(b), pool_free + 8);

        {
            std::vector<uint64_t, ZovaAllocator<uint64_t>> numbers(100, 7);
            // 100 uint64_t are 800 bytes plus the 8-byte header; the destructor returns them at
            // the end of the scope.
            EXPECT_EQ(memmgr_get_free_heap(), heap_free - (pool_free + 8) - 808);
        }
        EXPECT_EQ(memmgr_get_free_heap(), heap_free - (pool_free + 8));

        memmgr_install_library_hooks();
        cJSON* object = cJSON_CreateObject();
        cJSON_AddStringToObject(object, "key", "value");
        EXPECT_LT(memmgr_get_free_heap(), heap_free - (pool_free + 8));
        char* printed = cJSON_PrintUnformatted(object);
        EXPECT_STREQ(printed, "{\"key\":\"value\"}");
        cJSON_free(printed);
        cJSON_Delete(object);
        // cJSON_free and cJSON_Delete return every block cJSON took.
        EXPECT_EQ(memmgr_get_free_heap(), heap_free - (pool_free + 8));
    });
}

TEST(MemmgrSingleFlowTest, AllocatesBeforeTheKernelStarts) {
    KernelConfig config = {};
    config.clock_mode = KernelClockStepped;
    // kernel_init without kernel_start: the single flow may allocate without being a task.
    kernel_init(&config);
    void* p = zova_malloc(9);
    EXPECT_EQ(block_size(p), 24u);
    zova_free(p);
    EXPECT_EQ(memmgr_get_free_heap(), memmgr_get_total_heap());
}

using MemmgrDeathTest = MemmgrTest;

TEST_F(MemmgrDeathTest, MisuseCrashes) {
    const auto crashes = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    EXPECT_EXIT(run([] { zova_malloc(0); }), crashes, "\\[Test\\] malloc\\(0\\)");
    EXPECT_EXIT(run([] { zova_malloc(ZOVA_HAL_MEMORY_HEAP_BYTES); }), crashes,
                "\\[Test\\] out of memory");
    EXPECT_EXIT(run([] { zova_malloc(SIZE_MAX); }), crashes, "\\[Test\\] out of memory");
    // 0x10000 × 0x10000 is 2^32, one past the 32-bit range.
    EXPECT_EXIT(run([] { zova_calloc(0x10000, 0x10000); }), crashes,
                "\\[Test\\] calloc overflow");
    // 2^33 fits in the host's size_t but not in 32 bits, so even count × 1 overflows.
    EXPECT_EXIT(run([] { zova_calloc(size_t{1} << 33, 1); }), crashes,
                "\\[Test\\] calloc overflow");
    EXPECT_EXIT(run([] {
                    void* p = zova_malloc(8);
                    zova_free(p);
                    zova_free(p);
                }),
                crashes, "\\[Test\\] FreeRTOS Assert");
    EXPECT_EXIT(run([] {
                    static uint64_t outside[4];
                    // A static array lies outside the heap region and starts no block.
                    zova_free(&outside[2]);
                }),
                crashes, "\\[Test\\] FreeRTOS Assert");
    EXPECT_EXIT(run([] {
                    auto* p = static_cast<uint8_t*>(zova_malloc(32));
                    zova_free(p + 8);  // inside a block, not its start
                }),
                crashes, "\\[Test\\] FreeRTOS Assert");
    EXPECT_EXIT(run([] { zova_strdup(nullptr); }), crashes, "zova_check failed");
    EXPECT_EXIT(run([] {
                    static KernelTaskStorage storage;
                    KernelTask* task = kernel_task_create(
                        &storage, [](void*) { kernel_task_delete(nullptr); }, nullptr, "T", 1,
                        nullptr, 64);
                    memmgr_heap_enable_thread_trace(task);
                    memmgr_heap_enable_thread_trace(task);
                }),
                crashes, "zova_check failed");
    // Null was never traced, so disabling it fails.
    EXPECT_EXIT(run([] { memmgr_heap_disable_thread_trace(nullptr); }), crashes,
                "zova_check failed");
    EXPECT_EXIT(
        {
            kernel_isr_enter(5);
            zova_malloc(8);
        },
        crashes, "\\[ISR Sai\\] memmgt in ISR");
    // After the start only tasks may use the heap; the test thread is none.
    EXPECT_EXIT(zova_malloc(8), crashes, "\\[main\\] zova_check failed");
}

}  // namespace
