/*
 * Tests glyph lookup, pixel decoding and the missing-glyph placeholder against small fonts held in
 * memory. Every font shares one code-point table: space, 'A', 'H' and U+221E. Each glyph entry has
 * its own advance, so the loops can tell which index was found. The 7-pixel box of the 'H' entry
 * fixes the placeholder's height. The death tests expect a null font, a depth of 3, and pixel
 * reads outside the box to end the process through zova_check.
 */
#include "gfx/font/lv_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// A glyph of 3x2 pixels whose coverage runs full, empty, a third / two thirds, full, empty,
// stored at each depth, behind a 1-byte blank glyph so that bitmap_index matters.
struct DepthCase {
    // The six pixels take 1 byte at 1 bpp, 2 bytes at 2 bpp, 3 bytes at 4 bpp and 6 bytes at 8
    // bpp. Each bitmap also starts with one leading blank byte.
    uint8_t bpp;
    std::vector<uint8_t> bitmap;
    // Coverage is scaled as value * 255 / max. For example, at 2 bpp the value 1 gives 85 and 2
    // gives 170.
    std::vector<uint8_t> expected;
};

// At 4 bpp, 0x5A splits into the nibbles 5 and 10, which scale by 255 / 15 to 85 and 170.
const DepthCase depth_cases[] = {
    {1, {0x00, 0b10101100}, {255, 0, 255, 0, 255, 255}},
    {2, {0x00, 0b11000110, 0b11000000}, {255, 0, 85, 170, 255, 0}},
    {4, {0x00, 0xF0, 0x5A, 0xF0}, {255, 0, 85, 170, 255, 0}},
    {8, {0x00, 255, 0, 85, 170, 255, 0}, {255, 0, 85, 170, 255, 0}},
};

// The table is sorted ascending, as lv_font_t requires for the binary search.
const uint32_t test_code_points[] = {' ', 'A', 'H', 0x221E};

// line_height is 9 and base_line is 2, and four glyphs pair with test_code_points by index.
lv_font_t make_font(const lv_font_glyph_dsc_t* glyphs, const uint8_t* bitmap, uint8_t bpp) {
    return lv_font_t{"test", 9, 2, bpp, 4, test_code_points, glyphs, bitmap};
}

TEST(LvFont, FindsEveryGlyphAndThePlaceholderBetweenAndAroundThem) {
    const lv_font_glyph_dsc_t glyphs[] = {
        {0, 3, 0, 0, 0, 0}, {0, 5, 1, 1, 0, 0}, {0, 6, 4, 7, 0, 0}, {0, 7, 5, 3, 1, 2}};
    const uint8_t bitmap[8] = {};
    lv_font_t font = make_font(glyphs, bitmap, 1);

    for(size_t i = 0; i < 4; i++) {
        lv_font_glyph_dsc_t dsc;
        EXPECT_TRUE(lv_font_get_glyph_dsc(&font, test_code_points[i], &dsc));
        EXPECT_EQ(dsc.adv_w, glyphs[i].adv_w);
        EXPECT_EQ(dsc.ofs_y, glyphs[i].ofs_y);
        EXPECT_EQ(lv_font_get_glyph_width(&font, test_code_points[i]), glyphs[i].adv_w);
    }
    // The missing code points fall below the first entry, between entries, on either side of
    // 0x221E, and at the top of Unicode. This makes the search miss at the start, in the middle
    // and past the end.
    for(uint32_t missing : {0u, 0x1Fu, 0x42u, 0x221Du, 0x221Fu, 0x10FFFFu}) {
        lv_font_glyph_dsc_t dsc;
        EXPECT_FALSE(lv_font_get_glyph_dsc(&font, missing, &dsc)) << missing;
        // The 'H' box gives height 7. The width is max(3, (7 * 3 + 4) / 5) = 5 and the advance is
        // 6, which is larger than the width.
        EXPECT_EQ(dsc.box_h, 7) << "as tall as the H";
        EXPECT_GT(dsc.adv_w, dsc.box_w);
        EXPECT_EQ(lv_font_get_glyph_width(&font, missing), dsc.adv_w);
    }
}

TEST(LvFont, ReadsCoverageAtEveryDepth) {
    for(const DepthCase& c : depth_cases) {
        // 'A' is index 1, and its bitmap_index of 1 skips the blank leading byte. Its box is 3x2.
        const lv_font_glyph_dsc_t glyphs[] = {
            {0, 3, 0, 0, 0, 0}, {1, 4, 3, 2, 0, 0}, {0, 4, 3, 2, 0, 0}, {0, 4, 3, 2, 0, 0}};
        lv_font_t font = make_font(glyphs, c.bitmap.data(), c.bpp);
        lv_font_glyph_dsc_t dsc;
        ASSERT_TRUE(lv_font_get_glyph_dsc(&font, 'A', &dsc));
        const uint8_t* bitmap = lv_font_get_glyph_bitmap(&font, 'A');
        // Checks that the pointer is font->bitmap plus the glyph's bitmap_index.
        EXPECT_EQ(bitmap, c.bitmap.data() + 1);
        std::vector<uint8_t> got;
        for(uint32_t y = 0; y < 2; y++) {
            for(uint32_t x = 0; x < 3; x++) got.push_back(lv_font_get_glyph_pixel(&font, &dsc, bitmap, x, y));
        }
        EXPECT_EQ(got, c.expected) << "bpp " << int{c.bpp};
    }
}

// The placeholder drawn as text: '#' full, '.' empty.
std::string placeholder_art(const lv_font_t* font, uint32_t code_point) {
    lv_font_glyph_dsc_t dsc;
    lv_font_get_glyph_dsc(font, code_point, &dsc);
    const uint8_t* bitmap = lv_font_get_glyph_bitmap(font, code_point);
    std::string art;
    for(uint32_t y = 0; y < dsc.box_h; y++) {
        for(uint32_t x = 0; x < dsc.box_w; x++) {
            uint8_t value = lv_font_get_glyph_pixel(font, &dsc, bitmap, x, y);
            art += value == 255 ? '#' : value == 0 ? '.' : '?';
        }
        art += '\n';
    }
    return art;
}

TEST(LvFont, PlaceholderIsAHollowBoxAtTheFontsDepth) {
    const lv_font_glyph_dsc_t glyphs[] = {
        {0, 3, 0, 0, 0, 0}, {0, 5, 1, 1, 0, 0}, {0, 6, 4, 7, 0, 0}, {0, 7, 5, 3, 1, 2}};
    const uint8_t bitmap[8] = {};
    const std::string box = "#####\n#...#\n#...#\n#...#\n#...#\n#...#\n#####\n";
    for(uint8_t bpp : {1, 2, 4, 8}) {
        lv_font_t font = make_font(glyphs, bitmap, bpp);
        EXPECT_EQ(placeholder_art(&font, 'x'), box) << "bpp " << int{bpp};
        // Two different missing code points return the same pointer, because the placeholder
        // bitmap is cached by width, height and bpp.
        EXPECT_EQ(lv_font_get_glyph_bitmap(&font, 'x'), lv_font_get_glyph_bitmap(&font, 0x2603))
            << "one placeholder per font";
    }
}

// With no 'H', the height is line_height - base_line = 3 - 1 = 2, clamped to 3. The width is
// max(3, 13 / 5) = 3, and the advance is 4.
TEST(LvFont, PlaceholderStaysVisibleInAFontWithoutCapitals) {
    const uint32_t code_points[] = {'.'};
    const lv_font_glyph_dsc_t glyphs[] = {{0, 2, 1, 1, 0, 0}};
    const uint8_t bitmap[1] = {0x80};
    lv_font_t font{"dots", 3, 1, 1, 1, code_points, glyphs, bitmap};
    EXPECT_EQ(placeholder_art(&font, 'A'), "###\n#.#\n###\n");
    EXPECT_EQ(lv_font_get_glyph_width(&font, 'A'), 4);
}

// The two pixel reads use x = 4 against box_w 4 and y = 7 against box_h 7 of the 'H' glyph, each
// just one past the edge.
TEST(LvFontDeathTest, MisuseIsFatal) {
    const lv_font_glyph_dsc_t glyphs[] = {
        {0, 3, 0, 0, 0, 0}, {0, 5, 1, 1, 0, 0}, {0, 6, 4, 7, 0, 0}, {0, 7, 5, 3, 1, 2}};
    const uint8_t bitmap[8] = {};
    lv_font_t font = make_font(glyphs, bitmap, 1);
    lv_font_t bad_depth = make_font(glyphs, bitmap, 3);
    lv_font_glyph_dsc_t dsc;
    const auto crash = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    EXPECT_EXIT(lv_font_get_glyph_dsc(nullptr, 'A', &dsc), crash, "zova_check failed");
    EXPECT_EXIT(lv_font_get_glyph_dsc(&bad_depth, 'A', &dsc), crash, "zova_check failed");
    EXPECT_EXIT(lv_font_get_glyph_pixel(&font, &glyphs[2], bitmap, 4, 0), crash, "zova_check failed");
    EXPECT_EXIT(lv_font_get_glyph_pixel(&font, &glyphs[2], bitmap, 0, 7), crash, "zova_check failed");
}

}  // namespace
