/*
 * Tests the packed conversions, the byte layout of Color and the parser's rules for accepting and
 * rejecting text, including that a rejected string leaves the record untouched. It also checks
 * that each kind of misuse ends the process through the check.
 */
#include "toolbox/color/color.h"

#include <gtest/gtest.h>

#include <cstring>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

TEST(ColorTest, HexValues) {
    EXPECT_EQ(color_hex_to_rgb(0x123456), 0xFF123456u);
    EXPECT_EQ(color_hex_to_rgb(0), 0xFF000000u);
    EXPECT_EQ(color_hex_to_rgb(0xFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(color_hexa_to_rgb(0x11223344), 0x44112233u);
    EXPECT_EQ(color_hexa_to_rgb(0xFFFFFF00), 0x00FFFFFFu);
}

// The record is copied out and rebuilt little-endian by hand, which does not depend on host byte
// order, and must equal the ARGB number from color_hexa_to_rgb.
TEST(ColorTest, RecordReadsAsLittleEndianArgb) {
    static_assert(sizeof(Color) == 4);
    Color color{};
    ASSERT_TRUE(color_parse_hexa_string("#11223344", &color));
    uint8_t bytes[4];
    memcpy(bytes, &color, sizeof(bytes));
    EXPECT_EQ(bytes[0], 0x33);  // b
    EXPECT_EQ(bytes[1], 0x22);  // g
    EXPECT_EQ(bytes[2], 0x11);  // r
    EXPECT_EQ(bytes[3], 0x44);  // a
    uint32_t argb = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    EXPECT_EQ(argb, color_hexa_to_rgb(0x11223344));
}

TEST(ColorTest, ParseHexaString) {
    struct Case {
        const char* text;
        bool ok;
        Color color;  // b, g, r, a
    };
    // Every case starts from this record, and each failing case expects it unchanged, so the
    // comparison proves a failed parse wrote nothing.
    const Color untouched{1, 2, 3, 4};
    // Mixed-case digits are accepted, and expectations are in b, g, r, a order. The rejections
    // cover 7 and 10 characters, empty text, a non-hex letter, a blank and a minus sign.
    const Case cases[] = {
        {"#aAbBcCdD", true, {0xCC, 0xBB, 0xAA, 0xDD}},
        {"#00000000", true, {0, 0, 0, 0}},
        {"xFF8000FF", true, {0x00, 0x80, 0xFF, 0xFF}},  // the first character is not looked at
        {"#FF8000", false, untouched},
        {"#FF8000FF0", false, untouched},
        {"", false, untouched},
        {"#FF8000GG", false, untouched},
        {"#FF 000FF", false, untouched},
        {"#-1000000", false, untouched},
    };
    for(const auto& c : cases) {
        Color color = untouched;
        EXPECT_EQ(color_parse_hexa_string(c.text, &color), c.ok) << c.text;
        // Compares all four bytes at once, channel by channel.
        EXPECT_EQ(memcmp(&color, &c.color, sizeof(Color)), 0) << c.text;
    }
}

TEST(ColorDeathTest, MisuseIsFatal) {
    Color color{};
    // 0x1000000 is the smallest value above 24 bits.
    EXPECT_EXIT(color_hex_to_rgb(0x1000000), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    EXPECT_EXIT(color_parse_hexa_string(nullptr, &color), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    EXPECT_EXIT(color_parse_hexa_string("#00000000", nullptr), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

} // namespace
