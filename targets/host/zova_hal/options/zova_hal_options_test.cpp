/*
 * Tests the state-file helpers in a fresh folder. A rewrite replaces the whole file and leaves no
 * temporary behind, a failing write keeps the old contents, and a missing file reads as absent.
 */
#include <sys/stat.h>

#include "zova_hal/options/zova_hal_state_fixture.h"

using ZovaHalOptionsTest = ZovaHalStateTest;

TEST_F(ZovaHalOptionsTest, StateWriteReplacesWholeFileAndLeavesNoTemporary) {
    ASSERT_TRUE(zova_hal_state_write("file.bin", "first contents", 14));
    // The shorter second contents check that truncation leaves no tail of the first.
    ASSERT_TRUE(zova_hal_state_write("file.bin", "second", 6));
    std::string data;
    ASSERT_TRUE(zova_hal_state_read("file.bin", &data));
    EXPECT_EQ(data, "second");
    EXPECT_FALSE(std::filesystem::exists(zova_hal_state_path("file.bin.tmp")));
}

TEST_F(ZovaHalOptionsTest, FailedStateWriteKeepsTheOldFile) {
    ASSERT_TRUE(zova_hal_state_write("file.bin", "kept", 4));
    // A directory in the way of the temporary file makes the write fail before the rename.
    ASSERT_EQ(mkdir(zova_hal_state_path("file.bin.tmp").c_str(), 0755), 0);
    EXPECT_FALSE(zova_hal_state_write("file.bin", "lost", 4));
    std::string data;
    ASSERT_TRUE(zova_hal_state_read("file.bin", &data));
    EXPECT_EQ(data, "kept");
}

TEST_F(ZovaHalOptionsTest, MissingStateFileReadsAsAbsent) {
    std::string data;
    EXPECT_FALSE(zova_hal_state_read("absent.bin", &data));
}
