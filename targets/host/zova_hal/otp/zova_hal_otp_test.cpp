/*
 * Tests the OTP model in a fresh state folder. An erased area reads as all 0xFF, programming only
 * clears bits and is all-or-nothing, programmed bytes land at their offsets in the stored file,
 * and ranges at and past the area's edges are refused. otp_read takes an offset from the base and
 * fails the test when the read is refused.
 */
#include "zova_hal/otp/zova_hal_otp.h"

#include <array>
#include <vector>

#include "zova_hal/options/zova_hal_state_fixture.h"

using ZovaHalOtpTest = ZovaHalStateTest;

namespace {

std::vector<uint8_t> otp_read(uint32_t offset, size_t length) {
    std::vector<uint8_t> data(length);
    EXPECT_TRUE(zova_hal_flash_read_otp(ZOVA_HAL_FLASH_OTP_BASE + offset, data.data(), length));
    return data;
}

}  // namespace

TEST_F(ZovaHalOtpTest, ErasedAreaReadsAllOnes) {
    EXPECT_EQ(otp_read(0, ZOVA_HAL_FLASH_OTP_SIZE), std::vector<uint8_t>(ZOVA_HAL_FLASH_OTP_SIZE, 0xFF));
}

TEST_F(ZovaHalOtpTest, ProgrammingOnlyClearsBits) {
    const uint32_t at = ZOVA_HAL_FLASH_OTP_BASE + 0x80;
    const uint8_t first[] = {0xF0, 0x0F, 0xAA};
    ASSERT_TRUE(zova_hal_flash_program_otp(at, first, sizeof(first)));
    // Reading 4 bytes shows that the byte after the written range is still erased.
    EXPECT_EQ(otp_read(0x80, 4), (std::vector<uint8_t>{0xF0, 0x0F, 0xAA, 0xFF}));

    // Clearing further bits, or writing the same value again, is allowed.
    const uint8_t clear_more[] = {0x30, 0x0F, 0x00};
    // 0x30 clears more bits of 0xF0, 0x0F repeats itself, and 0x00 clears every bit of 0xAA.
    ASSERT_TRUE(zova_hal_flash_program_otp(at, clear_more, sizeof(clear_more)));
    EXPECT_EQ(otp_read(0x80, 3), (std::vector<uint8_t>{0x30, 0x0F, 0x00}));

    // The last byte would need a bit set again: nothing is written, not even the first byte.
    const uint8_t set_bit[] = {0x10, 0x0F, 0x01};
    // 0x01 over the stored 0x00 needs a bit set, so the whole write is refused before any byte is
    // copied.
    EXPECT_FALSE(zova_hal_flash_program_otp(at, set_bit, sizeof(set_bit)));
    EXPECT_EQ(otp_read(0x80, 3), (std::vector<uint8_t>{0x30, 0x0F, 0x00}));
}

TEST_F(ZovaHalOtpTest, ProgrammedBytesPersistInTheStateFolder) {
    const uint8_t data[] = {0x12, 0x34};
    // Programs the last two bytes of the area, at offsets 0x1FE and 0x1FF.
    ASSERT_TRUE(zova_hal_flash_program_otp(ZOVA_HAL_FLASH_OTP_BASE + 0x1FE, data, sizeof(data)));
    std::string file;
    ASSERT_TRUE(zova_hal_state_read("otp.bin", &file));
    ASSERT_EQ(file.size(), ZOVA_HAL_FLASH_OTP_SIZE);
    EXPECT_EQ(static_cast<uint8_t>(file[0x1FE]), 0x12);
    EXPECT_EQ(static_cast<uint8_t>(file[0x1FF]), 0x34);
    // The byte just before stays erased, and the file holds the whole 512-byte image rather than
    // only the programmed bytes.
    EXPECT_EQ(static_cast<uint8_t>(file[0x1FD]), 0xFF);
}

TEST_F(ZovaHalOtpTest, RangesOutsideTheAreaAreRefused) {
    uint8_t byte = 0;
    struct Case {
        uint32_t address;
        size_t length;
        bool ok;
    };
    const Case cases[] = {
        {ZOVA_HAL_FLASH_OTP_BASE - 1, 1, false},
        {ZOVA_HAL_FLASH_OTP_BASE + ZOVA_HAL_FLASH_OTP_SIZE - 1, 1, true},
        {ZOVA_HAL_FLASH_OTP_BASE + ZOVA_HAL_FLASH_OTP_SIZE - 1, 2, false},
        {ZOVA_HAL_FLASH_OTP_BASE + ZOVA_HAL_FLASH_OTP_SIZE, 1, false},
        {0xFFFFFFFFu, 1, false},
    };
    // Each case is checked for both read and program. The last address lies far above the area, so
    // the offset check refuses it.
    for(const Case& c : cases) {
        EXPECT_EQ(zova_hal_flash_read_otp(c.address, &byte, c.length), c.ok) << std::hex << c.address;
        std::array<uint8_t, 2> zeros{};
        EXPECT_EQ(zova_hal_flash_program_otp(c.address, zeros.data(), c.length), c.ok)
            << std::hex << c.address;
    }
}
