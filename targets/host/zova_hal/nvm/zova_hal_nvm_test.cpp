/*
 * Tests the non-volatile area, with a fresh state folder for each test. It covers the defaults on
 * a fresh folder, persistence across init calls that stand in for restarts, the reset of damaged
 * files, zova_hal_nvm_reset, and fatal checks for a write that cannot land and for an out-of-range
 * flag or boot mode. Expected file contents are built with nvm_file, so the byte layout itself is
 * checked.
 */
#include "zova_hal/nvm/zova_hal_nvm.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "zova_hal/options/zova_hal_state_fixture.h"

namespace {

// The stored layout: marker, version, flags, boot mode (32 bits each).
std::string nvm_file(uint32_t marker, uint32_t version, uint32_t flags, uint32_t boot_mode) {
    // Four native-endian 32-bit words, 16 bytes in all, laid out like the image the implementation
    // copies to the file.
    uint32_t words[] = {marker, version, flags, boot_mode};
    return std::string(reinterpret_cast<const char*>(words), sizeof(words));
}

// This is the marker value the implementation writes and checks on load.
const uint32_t kMarker = 0x4D564E5Au;

}  // namespace

class ZovaHalNvmTest : public ZovaHalStateTest {
protected:
    void write_file(const std::string& data) {
        ASSERT_TRUE(zova_hal_state_write("nvm.bin", data.data(), data.size()));
    }
    std::string read_file() {
        std::string data;
        EXPECT_TRUE(zova_hal_state_read("nvm.bin", &data));
        return data;
    }
};

TEST_F(ZovaHalNvmTest, FreshAreaHasDefaultsAndIsWrittenValid) {
    zova_hal_nvm_init();
    for(int flag = 0; flag < ZovaHalNvmFlagCount; flag++) {
        EXPECT_FALSE(zova_hal_nvm_is_flag_set(static_cast<ZovaHalNvmFlag>(flag)));
    }
    EXPECT_EQ(zova_hal_nvm_get_boot_mode(), ZovaHalNvmBootModeNormal);
    // Init on an absent file writes the defaults: the marker, version 1, no flags and the Normal
    // boot mode.
    EXPECT_EQ(read_file(), nvm_file(kMarker, 1, 0, 0));
}

TEST_F(ZovaHalNvmTest, FlagsAndBootModeSurviveARestart) {
    zova_hal_nvm_init();
    zova_hal_nvm_set_flag(ZovaHalNvmFlagDebug);
    zova_hal_nvm_set_flag(ZovaHalNvmFlagStorageFormatInternal);
    zova_hal_nvm_set_boot_mode(ZovaHalNvmBootModeUpdate);

    // Init drops the cache, so the checks below read what was stored in the file.
    zova_hal_nvm_init();  // as at the next start
    EXPECT_TRUE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDebug));
    EXPECT_FALSE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDetailedFilename));
    EXPECT_TRUE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagStorageFormatInternal));
    EXPECT_EQ(zova_hal_nvm_get_boot_mode(), ZovaHalNvmBootModeUpdate);

    zova_hal_nvm_reset_flag(ZovaHalNvmFlagDebug);
    zova_hal_nvm_init();
    EXPECT_FALSE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDebug));
    EXPECT_TRUE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagStorageFormatInternal));
}

TEST_F(ZovaHalNvmTest, AreaWithoutValidMarkerOrVersionIsResetAtStart) {
    // Every entry fails loading in a different way: one of the three validation checks, or the
    // 16-byte length check. The 12-byte copy lacks the boot mode word, and the empty string is a
    // zero-length file.
    const std::vector<std::string> damaged = {
        nvm_file(0x12345678u, 1, 0x7, 1),  // wrong marker
        nvm_file(kMarker, 2, 0x7, 1),      // other layout version
        nvm_file(kMarker, 1, 0x7, 9),      // impossible boot mode
        nvm_file(kMarker, 1, 0x7, 1).substr(0, 12),  // truncated
        "",
    };
    for(const std::string& data : damaged) {
        write_file(data);
        zova_hal_nvm_init();
        EXPECT_FALSE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDebug));
        EXPECT_EQ(zova_hal_nvm_get_boot_mode(), ZovaHalNvmBootModeNormal);
        // Init has replaced the damaged file with the defaults, not merely ignored it.
        EXPECT_EQ(read_file(), nvm_file(kMarker, 1, 0, 0));
    }
}

TEST_F(ZovaHalNvmTest, ResetRestoresDefaults) {
    zova_hal_nvm_init();
    zova_hal_nvm_set_flag(ZovaHalNvmFlagDetailedFilename);
    zova_hal_nvm_set_boot_mode(ZovaHalNvmBootModeUpdate);
    zova_hal_nvm_reset();
    EXPECT_FALSE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDetailedFilename));
    EXPECT_EQ(zova_hal_nvm_get_boot_mode(), ZovaHalNvmBootModeNormal);
    EXPECT_EQ(read_file(), nvm_file(kMarker, 1, 0, 0));
}

TEST_F(ZovaHalNvmTest, ChangeThatDoesNotLandIsFatal) {
    zova_hal_nvm_init();
    // With the folder gone, the temporary file cannot be created, so the store's zova_check ends
    // the process.
    std::filesystem::remove_all(state_dir());
    EXPECT_DEATH(zova_hal_nvm_set_flag(ZovaHalNvmFlagDebug), "zova_check failed");
}

TEST_F(ZovaHalNvmTest, UnknownFlagOrBootModeIsFatal) {
    zova_hal_nvm_init();
    // ZovaHalNvmFlagCount is one past the last flag, and 2 is not a defined boot mode.
    EXPECT_DEATH(zova_hal_nvm_set_flag(ZovaHalNvmFlagCount), "zova_check failed");
    EXPECT_DEATH(zova_hal_nvm_set_boot_mode(static_cast<ZovaHalNvmBootMode>(2)), "zova_check failed");
}
