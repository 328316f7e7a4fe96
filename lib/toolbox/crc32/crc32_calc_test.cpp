/*
 * Checks the CRC against fixed reference values: whole buffers, chained calls split at several
 * points, files read through the storage fixture with progress reports, and the fatal checks.
 */
#include "toolbox/crc32/crc32_calc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/stream/toolbox_storage_fixture.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// The expected values below were computed for pseudo_random_bytes() by an
// independent implementation (zlib).

struct CrcCase {
    const char* name;
    std::string data;
    uint32_t crc;
};

// "123456789" gives 0xCBF43926, the usual check value for this CRC. Empty input gives 0.
std::vector<CrcCase> crc_cases() {
    return {
        {"empty", "", 0x00000000},
        {"digits", "123456789", 0xCBF43926},
        {"one byte", "\xA5", 0x74BEB8EA},
        {"1000 random", pseudo_random_bytes(1000, 0x12345678), 0x1D85CE70},
        {"100 KiB random", pseudo_random_bytes(102400, 0xDEADBEEF), 0xE9A0577C},
    };
}

TEST(Crc32CalcTest, BufferMatchesReference) {
    for(const auto& c : crc_cases()) {
        EXPECT_EQ(crc32_calc_buffer(0, c.data.data(), c.data.size()), c.crc) << c.name;
    }
}

TEST(Crc32CalcTest, ChainedCallsGiveTheWholeResult) {
    for(const auto& c : crc_cases()) {
        // Splits at 0, 1, a third and the end, so an empty first or second call is covered. For
        // the empty case a split of 1 is past the end and skipped.
        for(size_t split : {size_t{0}, size_t{1}, c.data.size() / 3, c.data.size()}) {
            if(split > c.data.size()) continue;
            uint32_t crc = crc32_calc_buffer(0, c.data.data(), split);
            crc = crc32_calc_buffer(crc, c.data.data() + split, c.data.size() - split);
            EXPECT_EQ(crc, c.crc) << c.name << " split at " << split;
        }
    }
}

// Null data with size 0 passes; only a nonzero size trips the check.
TEST(Crc32CalcDeathTest, NullDataWithSizeIsFatal) {
    EXPECT_DEATH(crc32_calc_buffer(0, nullptr, 1), "zova_check failed");
}

class Crc32CalcFileTest : public ToolboxStorageTest {};

// Appends each reported percentage to the vector passed as context.
void record_progress(uint8_t progress, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(progress);
}

// Each file is opened, moved to its middle, then hashed, so a matching CRC shows the rewind. For
// 1500 bytes the reads are 512, 512 and 476, giving 34 and 68. 1500 is not a multiple of 512, so
// there is no final report. 513 bytes report only 99, and 511 bytes report nothing.
TEST_F(Crc32CalcFileTest, WholeFileFromAnyPositionWithProgressPerFullPiece) {
    struct FileCase {
        size_t size;
        uint32_t crc;
        std::vector<int> progress;
    };
    // Seed 7 bytes; progress after every read that ends on a 512-byte boundary.
    const std::vector<FileCase> cases = {
        {0, 0x00000000, {}},
        {511, 0xC3202F93, {}},
        {512, 0xCCC03DCA, {100}},
        {513, 0x31AD24A2, {99}},
        {1024, 0xE2D0E3B6, {50, 100}},
        {1500, 0x45D2AEA4, {34, 68}},
    };
    for(const auto& c : cases) put_file("/ext/f" + std::to_string(c.size), pseudo_random_bytes(c.size, 7));
    run_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        for(const auto& c : cases) {
            std::string path = "/ext/f" + std::to_string(c.size);
            ASSERT_TRUE(storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING));
            // Start somewhere in the middle: the file is rewound first.
            storage_file_seek(file, static_cast<uint32_t>(c.size / 2), true);
            std::vector<int> progress;
            EXPECT_EQ(crc32_calc_file(file, record_progress, &progress), c.crc) << path;
            EXPECT_EQ(progress, c.progress) << path;
            // A second call on the still-open file rewinds again and must give the same CRC
            // without a callback.
            EXPECT_EQ(crc32_calc_file(file, nullptr, nullptr), c.crc) << path;
            storage_file_close(file);
        }
        storage_file_free(file);
    });
}

TEST_F(Crc32CalcFileTest, LargeFileMatchesReference) {
    put_file("/ext/big", pseudo_random_bytes(102400, 0xDEADBEEF));
    run_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/big", FSAM_READ, FSOM_OPEN_EXISTING));
        std::vector<int> progress;
        EXPECT_EQ(crc32_calc_file(file, record_progress, &progress), 0xE9A0577Cu);
        // 102400 / 512 = 200 full pieces, so there are 200 reports. The first is 512*100/102400,
        // which truncates to 0, and the last is 100.
        ASSERT_EQ(progress.size(), 200u);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        storage_file_close(file);
        storage_file_free(file);
    });
}

// A handle that was allocated but never opened fails the open-file check.
TEST_F(Crc32CalcFileTest, ClosedFileIsFatal) {
    EXPECT_EXIT(
        run_storage([&](Storage* storage) {
            File* file = storage_file_alloc(storage);
            crc32_calc_file(file, nullptr, nullptr);
        }),
        ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

} // namespace
