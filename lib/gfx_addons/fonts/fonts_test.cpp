/*
 * Checks the built-in fonts against a table of expected metrics and against the code-point set the
 * fonts promise, then checks what a missing glyph renders as. The golden test renders fixed
 * samples to text art and compares them with a stored file, which setting ZEZ_UPDATE_GOLDEN=1
 * rewrites before the comparison. Every check draws its glyph data through the lv_font calls and
 * font_sample_render.
 */
#include "gfx_addons/fonts/fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx_addons/fonts/font_sample.h"

namespace {

struct FontCase {
    const lv_font_t* font;
    const char* name;
    uint8_t line_height;
    uint8_t cell_width;     // advance of every ASCII glyph in a cell font, 0 when proportional
    uint8_t digit_advance;  // one advance for all digits, so that counting numbers stay put
    uint8_t digit_height;
};

const FontCase font_cases[] = {
    {&lv_font_ark_numerals_condensed_10, "lv_font_ark_numerals_condensed_10", 10, 0, 5, 7},
    {&lv_font_ark_numerals_regular_10, "lv_font_ark_numerals_regular_10", 10, 0, 6, 7},
    {&lv_font_ark_numerals_small_10, "lv_font_ark_numerals_small_10", 10, 0, 4, 5},
    {&lv_font_ark_regular_10, "lv_font_ark_regular_10", 10, 0, 0, 7},
    {&lv_font_ark_regular_12, "lv_font_ark_regular_12", 12, 0, 0, 9},
    {&lv_font_ark_regular_20, "lv_font_ark_regular_20", 20, 0, 0, 13},
    {&lv_font_bf_4x5, "lv_font_bf_4x5", 5, 4, 4, 5},
    {&lv_font_bf_5x7_condensed_numerals, "lv_font_bf_5x7_condensed_numerals", 7, 0, 4, 6},
    {&lv_font_bf_5x7, "lv_font_bf_5x7", 7, 5, 5, 6},
    {&lv_font_bf_7x10, "lv_font_bf_7x10", 10, 7, 7, 7},
    {&lv_font_cubic_12, "lv_font_cubic_12", 12, 6, 6, 7},
    {&lv_font_somybmp_7, "lv_font_somybmp_7", 7, 0, 0, 6},
    {&lv_font_tiny_6, "lv_font_tiny_6", 6, 4, 4, 5},
    {&lv_font_tiny5_8, "lv_font_tiny5_8", 8, 5, 5, 6},
};

// Printable ASCII plus the two arrows and the infinity sign, 95 + 3 = 98 code points in all.
std::vector<uint32_t> required_code_points() {
    std::vector<uint32_t> codes;
    for(uint32_t c = 0x20; c <= 0x7E; c++) codes.push_back(c);
    for(uint32_t c : {0x25B9u, 0x25C3u, 0x221Eu}) codes.push_back(c);
    return codes;
}

TEST(BuiltinFonts, EachCoversTheRequiredSetInsideItsLineBox) {
    for(const FontCase& c : font_cases) {
        SCOPED_TRACE(c.name);
        const lv_font_t* font = c.font;
        EXPECT_STREQ(font->name, c.name);
        EXPECT_EQ(font->line_height, c.line_height);
        EXPECT_EQ(font->bpp, 1);
        // Code points must be strictly increasing, so no code point has two entries.
        for(uint32_t i = 1; i < font->glyph_count; i++) {
            ASSERT_LT(font->code_points[i - 1], font->code_points[i]) << "sorted, no duplicates";
        }
        // Rows above the baseline. With line_height 8 and base_line 1 this is 7, so each glyph
        // needs ofs_y >= -1 and ofs_y + box_h <= 7 to stay inside the line box that
        // font_sample_render clips to.
        int32_t top = font->line_height - font->base_line;
        for(uint32_t code : required_code_points()) {
            lv_font_glyph_dsc_t dsc;
            ASSERT_TRUE(lv_font_get_glyph_dsc(font, code, &dsc)) << "U+" << std::hex << code;
            EXPECT_GT(dsc.adv_w, 0) << "U+" << std::hex << code;
            EXPECT_EQ(dsc.box_w == 0, code == ' ') << "only the space is blank, U+" << std::hex << code;
            EXPECT_GE(dsc.ofs_x, 0);
            EXPECT_GE(dsc.ofs_y, -font->base_line) << "U+" << std::hex << code;
            EXPECT_LE(dsc.ofs_y + dsc.box_h, top) << "U+" << std::hex << code;
            // Cell width is checked only for ASCII; the arrows and infinity sign may have other
            // advances.
            if(c.cell_width != 0 && code < 0x7F) {
                EXPECT_EQ(dsc.adv_w, c.cell_width) << char(code);
            }
        }
        lv_font_glyph_dsc_t digit;
        for(uint32_t code = '0'; code <= '9'; code++) {
            lv_font_get_glyph_dsc(font, code, &digit);
            // A digit_advance of 0 skips the advance check, while height and baseline are still
            // checked for every font.
            if(c.digit_advance != 0) {
                EXPECT_EQ(digit.adv_w, c.digit_advance) << char(code);
            }
            EXPECT_EQ(digit.box_h, c.digit_height) << char(code);
            EXPECT_EQ(digit.ofs_y, 0) << char(code) << " sits on the baseline";
        }
    }
}

TEST(BuiltinFonts, MissingCodePointDrawsAVisibleBox) {
    FontSample sample = font_sample_render(&lv_font_tiny5_8, "\xC3\xA9");  // é, not in the font
    // Each expected row has 5 columns and there are 8 rows, so the placeholder glyph advances 5
    // and fills the 8-row line. Rows 1 to 6 hold a 4-wide box outline with a blank column on the
    // right.
    EXPECT_EQ(font_sample_to_text(sample),
              ".....\n"
              "####.\n"
              "#..#.\n"
              "#..#.\n"
              "#..#.\n"
              "#..#.\n"
              "####.\n"
              ".....\n");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A change in the generator, its sources or the drawn glyphs shows here. To accept a deliberate
// change, run the test with ZEZ_UPDATE_GOLDEN=1 and review the diff of testdata/samples.txt.
TEST(BuiltinFonts, SampleTextMatchesTheGolden) {
    const struct {
        const lv_font_t* font;
        const char* text;
    } samples[] = {
        {&lv_font_bf_4x5, "Zez 12:34 \xE2\x96\xB9\xE2\x97\x83\xE2\x88\x9E gjy"},
        {&lv_font_ark_regular_10, "\xE2\x96\xB9 Settings 25:00 \xE2\x88\x9E"},
        {&lv_font_ark_numerals_condensed_10, "10:59"},
    };
    std::string actual;
    for(const auto& s : samples) {
        // Each sample's art is preceded by the font name and its source text, so a diff of the
        // golden file shows which sample changed.
        actual += std::string(s.font->name) + ": " + s.text + "\n";
        actual += font_sample_to_text(font_sample_render(s.font, s.text));
    }
    // GFX_FONTS_TESTDATA must be defined at compile time as the directory that holds samples.txt.
    const std::string path = std::string(GFX_FONTS_TESTDATA) + "/samples.txt";
    const char* update = std::getenv("ZEZ_UPDATE_GOLDEN");
    if(update != nullptr && std::string(update) == "1") {
        // After an update the file is read straight back, so the comparison passes and the change
        // is left for review in the file's diff.
        std::ofstream(path, std::ios::binary) << actual;
    }
    EXPECT_EQ(read_file(path), actual);
}

}  // namespace
