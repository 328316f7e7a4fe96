/*
 * Tests that the identity comes from the state folder: it stays the same across starts over one
 * folder and differs in a new folder. Also checks that the board target agrees with the image and
 * that the info report carries the identity and build under joined keys.
 */
#include "zova_hal/version/zova_hal_version.h"

#include <algorithm>
#include <string>
#include <vector>

#include "zova_hal/info/zova_hal_info.h"
#include "zova_hal/options/zova_hal_state_fixture.h"

// identity() copies the uid and the 6 MAC bytes, because the getters point into storage that the
// next zova_hal_version_init overwrites.
class ZovaHalVersionTest : public ZovaHalStateTest {
protected:
    struct Identity {
        std::string uid;
        std::vector<uint8_t> mac;
    };
    static Identity identity() {
        const uint8_t* mac = zova_hal_version_get_ble_mac();
        return {zova_hal_version_get_uid_str(), std::vector<uint8_t>(mac, mac + 6)};
    }
};

TEST_F(ZovaHalVersionTest, IdentityIsStablePerStateFolderAndDiffersBetweenFolders) {
    zova_hal_version_init();
    Identity first = identity();
    EXPECT_EQ(first.uid.size(), 24u);
    EXPECT_TRUE(std::all_of(first.uid.begin(), first.uid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    })) << first.uid;
    // Locally administered, unicast.
    EXPECT_EQ(first.mac[0] & 0x03, 0x02);

    // The second init reads the seed file that the first one wrote, so the identity must repeat.
    zova_hal_version_init();  // the next start over the same folder
    Identity again = identity();
    EXPECT_EQ(again.uid, first.uid);
    EXPECT_EQ(again.mac, first.mac);

    // The new folder has no seed file, so a fresh random seed is made there.
    use_state_dir(state_dir() + "/other-device");
    zova_hal_version_init();
    Identity other = identity();
    EXPECT_NE(other.uid, first.uid);
    EXPECT_NE(other.mac, first.mac);
}

TEST_F(ZovaHalVersionTest, BoardTargetMatchesTheImage) {
    EXPECT_EQ(zova_hal_version_get_hw_target(), version_get_target(zova_hal_version_get_firmware_version()));
}

TEST_F(ZovaHalVersionTest, InfoReportsIdentityAndBuildUnderJoinedKeys) {
    zova_hal_version_init();
    std::vector<std::pair<std::string, std::string>> pairs;
    int lasts = 0;
    // The '_' separator joins the key parts, as in the keys checked below. A "<last>" marker is
    // added after the entry flagged last.
    zova_hal_info_get(
        [](const char* key, const char* value, bool last, void* context) {
            auto* result = static_cast<decltype(&pairs)>(context);
            result->emplace_back(key, value);
            if(last) result->emplace_back("<last>", "");
        },
        '_', &pairs);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.back().first, "<last>");
    // The final entry is skipped, so any marker found here means an entry before the end was
    // flagged last.
    for(size_t i = 0; i + 1 < pairs.size(); i++) {
        if(pairs[i].first == "<last>") lasts++;
    }
    EXPECT_EQ(lasts, 0);
    auto value_of = [&](const std::string& key) {
        for(const auto& [k, v] : pairs) {
            if(k == key) return v;
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(value_of("u5_hardware_uid"), zova_hal_version_get_uid_str());
    // "1" is ZOVA_HAL_VERSION_HW_TARGET as text.
    EXPECT_EQ(value_of("u5_firmware_target"), "1");
    EXPECT_EQ(value_of("u5_firmware_commit"), version_get_githash(version_get()));
}
