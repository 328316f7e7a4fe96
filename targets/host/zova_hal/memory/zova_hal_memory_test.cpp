/*
 * Checks the host memory model: region 0's size and alignment, the bump pool's rounding and
 * exhaustion, the heap track mode setter, and the debug enable flag. A death test confirms that
 * asking for region 1, or halting, ends the process with the crash status.
 */
#include "zova_hal/memory/zova_hal_memory.h"

#include <gtest/gtest.h>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

TEST(ZovaHalMemoryTest, RegionPoolAndTrackMode) {
    const ZovaHalMemoryRegion* region = zova_hal_memory_get_region(0);
    EXPECT_EQ(region->size_bytes, 2u * 1024u * 1024u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region->start) % 8, 0u);

    // Bump allocation: 8-aligned, rounded up, never overlapping, null once full.
    EXPECT_EQ(zova_hal_memory_get_free(), 128u * 1024u);
    auto* a = static_cast<uint8_t*>(zova_hal_memory_alloc(1));
    auto* b = static_cast<uint8_t*>(zova_hal_memory_alloc(13));
    ASSERT_NE(a, nullptr);
    // A 1-byte request rounds up to 8, so the second block starts 8 bytes on; 13 rounds up to 16,
    // giving the 24 bytes taken in all.
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(zova_hal_memory_get_free(), 128u * 1024u - 24u);
    // A zero-byte request and one a byte larger than the free space both give null without using
    // any of the pool.
    EXPECT_EQ(zova_hal_memory_alloc(0), nullptr);
    EXPECT_EQ(zova_hal_memory_alloc(zova_hal_memory_get_free() + 1), nullptr);
    const size_t rest = zova_hal_memory_max_pool_block();
    EXPECT_EQ(rest, zova_hal_memory_get_free());
    // The largest block equals all the remaining free space and starts right after b's 16 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(zova_hal_memory_alloc(rest)), b + 16);
    EXPECT_EQ(zova_hal_memory_get_free(), 0u);
    EXPECT_EQ(zova_hal_memory_alloc(1), nullptr);

    EXPECT_EQ(zova_hal_memory_get_heap_track_mode(), ZovaHalMemoryHeapTrackModeNone);
    zova_hal_memory_set_heap_track_mode(ZovaHalMemoryHeapTrackModeAll);
    EXPECT_EQ(zova_hal_memory_get_heap_track_mode(), ZovaHalMemoryHeapTrackModeAll);

    EXPECT_FALSE(zova_hal_debug_is_attached());
    EXPECT_FALSE(zova_hal_debug_is_enabled());
    zova_hal_debug_enable();
    EXPECT_TRUE(zova_hal_debug_is_enabled());
}

TEST(ZovaHalMemoryDeathTest, OnlyRegionZeroAndHaltEndsTheProcess) {
    // Any index other than 0 fails a zova_check, which ends the process with the crash exit
    // status.
    EXPECT_EXIT(zova_hal_memory_get_region(1), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
                "zova_check failed");
    EXPECT_EXIT(zova_hal_halt(), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "");
}

}  // namespace
