/*
 * Checks the card module on the state folder of ZovaHalStateTest: the factory card of a fresh
 * folder, a layout and a file found again in another process, the legacy and blank kinds, the
 * presence hooks and the serial's link to the identity file.
 */
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

#include <filesystem>
#include <fstream>

#include "zova_hal/options/zova_hal_state_fixture.h"

class ZovaHalSdmmcTest : public ZovaHalStateTest {};

TEST_F(ZovaHalSdmmcTest, FreshStateFolderGetsAFactoryCard) {
    zova_hal_sdmmc_init();
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    EXPECT_EQ(layout.volume[0].first_sector, 0u);
    EXPECT_EQ(layout.volume[0].sectors, 524288u);
    EXPECT_EQ(layout.volume[1].first_sector, 524288u);
    // 8 GiB by default: 16,777,216 - 524,288 = 16,252,928 sectors.
    EXPECT_EQ(layout.volume[1].sectors, (8ull << 30) / 512 - 524288u);
    EXPECT_EQ(layout.volume[0].fs_type, ZovaHalSdFsTypeExFat);
    EXPECT_EQ(layout.volume[1].fs_type, ZovaHalSdFsTypeExFat);
    EXPECT_TRUE(std::filesystem::is_directory(zova_hal_sdmmc_volume_dir(0)));
    EXPECT_TRUE(std::filesystem::is_directory(zova_hal_sdmmc_volume_dir(1)));
    EXPECT_EQ(zova_hal_sdmmc_volume_dir(1), state_dir() + "/ext");
}

TEST_F(ZovaHalSdmmcTest, LayoutAndLabelsSurviveARestart) {
    zova_hal_sdmmc_init();
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    layout.volume[1].label = "Vantor SD";
    ASSERT_TRUE(zova_hal_sdmmc_set_layout(&layout));
    // The child process below exits 0 only when the label, the still empty label of volume 0, the
    // sector count and this file are all found again.
    std::ofstream(zova_hal_sdmmc_volume_dir(1) + "/kept.txt") << "x";

    // Another process on the same state folder.
    EXPECT_EXIT(
        {
            ZovaHalSdLayout again = zova_hal_sdmmc_get_layout();
            bool same = again.volume[1].label == "Vantor SD" && again.volume[0].label.empty() &&
                        again.volume[1].sectors == layout.volume[1].sectors &&
                        std::filesystem::exists(zova_hal_sdmmc_volume_dir(1) + "/kept.txt");
            exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ZovaHalSdmmcTest, CardKindsForTests) {
    // 1 GiB is 2,097,152 sectors, so the legacy table gives 1,228,800 and 868,352.
    ZovaHalOptions options = *zova_hal_options_get();
    options.card_size = 1ull << 30;
    zova_hal_options_set(&options);

    zova_hal_sdmmc_create_card(ZovaHalSdCardLegacy);
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    EXPECT_EQ(layout.volume[0].sectors, 600u * 2048u);
    EXPECT_EQ(layout.volume[1].sectors, 1024u * 2048u - 600u * 2048u);

    std::ofstream(zova_hal_sdmmc_volume_dir(0) + "/gone.txt") << "x";
    // A blank card both zeroes the table and empties the folders.
    zova_hal_sdmmc_create_card(ZovaHalSdCardBlank);
    layout = zova_hal_sdmmc_get_layout();
    EXPECT_EQ(layout.volume[0].sectors, 0u);
    EXPECT_EQ(layout.volume[1].sectors, 0u);
    EXPECT_FALSE(std::filesystem::exists(zova_hal_sdmmc_volume_dir(0) + "/gone.txt"));
}

TEST_F(ZovaHalSdmmcTest, NotReadyAndRemovedCards) {
    // up starts false and only zova_hal_sdmmc_init_card sets it.
    EXPECT_FALSE(zova_hal_sd_alive());  // not brought up yet
    zova_hal_sdmmc_set_not_ready(true);
    EXPECT_FALSE(zova_hal_sdmmc_init_card());
    zova_hal_sdmmc_set_not_ready(false);
    ASSERT_TRUE(zova_hal_sdmmc_init_card());
    EXPECT_TRUE(zova_hal_sd_alive());

    ZovaHalSdInfo info;
    ASSERT_TRUE(zova_hal_sdmmc_get_card_info(&info));
    // The count follows the options' card size, 8 GiB here.
    EXPECT_EQ(info.logical_block_count, (8ull << 30) / 512);
    EXPECT_EQ(info.logical_block_size, 512u);
    EXPECT_EQ(std::string(info.oem_id).size(), 2u);
    EXPECT_EQ(std::string(info.product_name).size(), 5u);

    // Removal drops up, so clearing it again leaves the card down until the next init.
    zova_hal_sdmmc_set_removed(true);
    EXPECT_FALSE(zova_hal_sd_alive());
    EXPECT_FALSE(zova_hal_sdmmc_get_card_info(&info));
    EXPECT_FALSE(zova_hal_sdmmc_init_card());
    zova_hal_sdmmc_set_removed(false);
    EXPECT_FALSE(zova_hal_sd_alive());  // until brought up again
    EXPECT_TRUE(zova_hal_sdmmc_init_card());
}

TEST_F(ZovaHalSdmmcTest, SerialFollowsTheDeviceIdentity) {
    const std::string seed_a(32, 'a'), seed_b(32, 'b');
    ZovaHalSdInfo first, second, third;
    ASSERT_TRUE(zova_hal_state_write("identity.bin", seed_a.data(), seed_a.size()));
    // Needed because zova_hal_sdmmc_get_card_info fails while the card is not up.
    ASSERT_TRUE(zova_hal_sdmmc_init_card());
    ASSERT_TRUE(zova_hal_sdmmc_get_card_info(&first));
    ASSERT_TRUE(zova_hal_sdmmc_get_card_info(&second));
    // No restart between writes: the serial is recomputed from the file on each call.
    ASSERT_TRUE(zova_hal_state_write("identity.bin", seed_b.data(), seed_b.size()));
    ASSERT_TRUE(zova_hal_sdmmc_get_card_info(&third));
    EXPECT_EQ(first.product_serial_number, second.product_serial_number);
    EXPECT_NE(first.product_serial_number, third.product_serial_number);
}
