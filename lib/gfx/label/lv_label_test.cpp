// Labels: measuring, the long modes, recolouring, scrolling on the clock, and golden images.
#include "gfx/label/lv_label.h"

#include <gtest/gtest.h>

#include "gfx/testing/gfx_testing.h"

namespace {

// Fixture for label tests; step and render come from GfxTest and advance the clock and draw the
// displays.
class GfxLabelTest : public GfxTest {
protected:
    // Creates a white label in `mode` with a `w` by `h` box and sets the text last, so the text is
    // measured with the long mode and size already in place.
    lv_obj_t* label(lv_obj_t* parent, const char* text, lv_label_long_mode_t mode, int32_t w, int32_t h) {
        lv_obj_t* l = lv_label_create(parent);
        lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN);
        lv_label_set_long_mode(l, mode);
        lv_obj_set_size(l, w, h);
        lv_label_set_text(l, text);
        return l;
    }
};

TEST_F(GfxLabelTest, MeasuringWidthsLinesAndUtf8) {
    const lv_font_t* f = &gfx_test_font;
    // With spacing 0, "AB" is 8 px, so each glyph of the test font advances 4 px.
    EXPECT_EQ(lv_text_get_width("AB", 2, f, 0), 8);
    // A spacing of 2 adds one gap for two glyphs: 4 + 2 + 4 = 10, with none after the last glyph.
    EXPECT_EQ(lv_text_get_width("AB", 2, f, 2), 10);  // spacing between glyphs only
    EXPECT_EQ(lv_text_get_width("", 0, f, 2), 0);
    lv_point_t size;
    // "AB CD" is five glyphs (20 px) and is wider than "E". The height is two 7 px lines plus one
    // line space of 1.
    lv_text_get_size(&size, "AB CD\nE", f, 0, 1, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(size.x, 20);
    EXPECT_EQ(size.y, 7 + 1 + 7);
    // 12 px holds three glyphs, so "AB", "CD" and "EF" each take a line: 8 px wide, 3 × 7 = 21
    // tall.
    lv_text_get_size(&size, "AB CD EF", f, 0, 0, 12, LV_TEXT_FLAG_NONE);  // words move whole
    EXPECT_EQ(size.x, 8);
    EXPECT_EQ(size.y, 21);
    // Seven glyphs at three per line give 3 + 3 + 1, again three lines.
    lv_text_get_size(&size, "ABCDEFG", f, 0, 0, 12, LV_TEXT_FLAG_NONE);  // a long word breaks
    EXPECT_EQ(size.y, 21);
    // With the recolour flag, the tag and colour are not measured; only the four glyphs of "AB C"
    // count (16 px).
    lv_text_get_size(&size, "#FF0000 AB# C", f, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_RECOLOR);
    EXPECT_EQ(size.x, 16);  // "AB C"
    // Empty text still has one line of height.
    lv_text_get_size(&size, "", f, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 7);
    // UTF-8: "▹" (three bytes) is one glyph (the font's placeholder), a broken sequence one byte.
    uint32_t i = 0;
    // A full three-byte sequence yields its code point and moves the index past all three bytes.
    EXPECT_EQ(lv_text_utf8_next("\xE2\x96\xB9", &i), 0x25B9u);
    EXPECT_EQ(i, 3u);
    i = 0;
    // A lead byte followed by a non-continuation byte comes back as itself, and the index moves
    // one byte.
    EXPECT_EQ(lv_text_utf8_next("\xE2(", &i), 0xE2u);
    EXPECT_EQ(i, 1u);
    EXPECT_GT(lv_text_get_width("\xE2\x96\xB9", 3, f, 0), 0);
}

TEST_F(GfxLabelTest, ContentSizeFollowsTextAndWrapFollowsAFixedWidth) {
    // With no size set, the label takes the text's size: five glyphs give 20 × 7.
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_label_set_text(l, "HELLO");
    EXPECT_EQ(lv_obj_get_width(l), 20);
    EXPECT_EQ(lv_obj_get_height(l), 7);
    // A fixed width of 12 px makes the next text wrap into three 7 px lines.
    lv_obj_set_width(l, 12);
    lv_label_set_text(l, "AB CD EF");
    EXPECT_EQ(lv_obj_get_height(l), 21);
    // Printf-style formatting.
    lv_label_set_text_fmt(l, "%d:%02d", 1, 5);
    EXPECT_STREQ(lv_label_get_text(l), "1:05");
}

TEST_F(GfxLabelTest, ScrollMovesToTheEndAndBackOverTheDuration) {
    // The text is 40 px in a 20 px box.
    lv_obj_t* l = label(lv_screen_active(), "ABCDEFGHIJ", LV_LABEL_LONG_SCROLL, 20, 7);  // 40 px of text
    lv_obj_set_style_anim_duration(l, 200, LV_PART_MAIN);
    // 11 glyphs make 44 px, which overflows the box by 44 − 20 = 24 px. That is the farthest
    // offset each way.
    lv_label_set_text(l, "ABCDEFGHIJK");  // 44 px: scrolls 24 px each way
    EXPECT_TRUE(lv_label_is_scrolling(l));
    EXPECT_EQ(lv_label_get_scroll_offset(l), 0);
    // Halfway through the 200 ms run, the linear offset is −24 / 2 = −12.
    step(100);
    EXPECT_EQ(lv_label_get_scroll_offset(l), -12);
    step(100);
    EXPECT_EQ(lv_label_get_scroll_offset(l), -24);
    // At the end, the label waits LV_LABEL_SCROLL_DELAY and then runs back, so 100 ms later it is
    // halfway home again.
    step(LV_LABEL_SCROLL_DELAY + 100);
    EXPECT_EQ(lv_label_get_scroll_offset(l), -12);
    step(100);
    EXPECT_EQ(lv_label_get_scroll_offset(l), 0);
    // Text that fits does not scroll.
    lv_label_set_text(l, "AB");
    EXPECT_FALSE(lv_label_is_scrolling(l));
    EXPECT_EQ(lv_label_get_scroll_offset(l), 0);
}

TEST_F(GfxLabelTest, CircularScrollWrapsRoundAndRestarts) {
    lv_obj_t* l = label(lv_screen_active(), "ABCDEFGHIJ", LV_LABEL_LONG_SCROLL_CIRCULAR, 20, 7);
    // One circular cycle moves 47 px in 470 ms, which is 1 px every 10 ms.
    lv_obj_set_style_anim_duration(l, 470, LV_PART_MAIN);  // 40 px of text + 7 px of gap
    // The offsets below expect the scroll to run at the 470 ms duration after this call.
    lv_label_set_text(l, nullptr);
    step(10);
    EXPECT_EQ(lv_label_get_scroll_offset(l), -1);
    step(460);
    // At 470 ms, the text has moved one whole cycle of 47 px.
    EXPECT_EQ(lv_label_get_scroll_offset(l), -47);
    step(10);
    // The cycle wraps and starts again, so 10 ms later the offset is −1.
    EXPECT_EQ(lv_label_get_scroll_offset(l), -1);
}

// Texts from the network may measure nothing: an empty text, or glyphs without width. Such a
// label in a scroll mode stays still instead of dividing by a zero width.
TEST_F(GfxLabelTest, ZeroWidthTextOrBoxDoesNotScroll) {
    // A font with a single glyph, 'A', whose descriptor is all zeros, so a text of 'A's measures 0
    // px.
    static const uint32_t cps[] = {'A'};
    static const lv_font_glyph_dsc_t glyphs[] = {{0, 0, 0, 0, 0, 0}};
    static const uint8_t bitmap[] = {0};
    static const lv_font_t zero_font = {"zero", 7, 1, 1, 1, cps, glyphs, bitmap};
    // Each scroll mode is checked with an empty text, zero-width glyphs and a zero-width box.
    for(lv_label_long_mode_t mode : {LV_LABEL_LONG_SCROLL, LV_LABEL_LONG_SCROLL_CIRCULAR}) {
        lv_obj_t* empty = label(lv_screen_active(), "", mode, 20, 7);
        lv_obj_t* zero = label(lv_screen_active(), "AAAAAAAAAAAA", mode, 20, 7);
        lv_obj_set_style_text_font(zero, &zero_font, LV_PART_MAIN);
        lv_obj_t* no_box = label(lv_screen_active(), "ABCDEFGHIJKL", mode, 0, 7);
        // The clock step and a render drive the scroll timer and drawing over all three labels.
        step(100);
        render();
        for(lv_obj_t* l : {empty, zero, no_box}) {
            EXPECT_FALSE(lv_label_is_scrolling(l));
            EXPECT_EQ(lv_label_get_scroll_offset(l), 0);
        }
        // Removes this mode's labels before the next mode.
        lv_obj_clean(lv_screen_active());
    }
}

TEST_F(GfxLabelTest, LongModesAndRecolourOnTheBackDisplay) {
    lv_obj_t* scr = lv_display_get_screen_active(back);
    const char* text = "THE QUICK BROWN FOX JUMPS";
    // Wrap mode with content height grows the label to as many lines as the 40 px width needs.
    label(scr, text, LV_LABEL_LONG_WRAP, 40, LV_SIZE_CONTENT);
    // Dot mode in a 14 px box, room for two 7 px lines.
    lv_obj_set_pos(label(scr, text, LV_LABEL_LONG_DOT, 40, 14), 44, 0);
    // Clip mode in a 10 px box cuts the text partway through its second line.
    lv_obj_set_pos(label(scr, text, LV_LABEL_LONG_CLIP, 40, 10), 88, 0);
    lv_obj_t* scroll = label(scr, text, LV_LABEL_LONG_SCROLL, 40, 7);
    lv_obj_set_pos(scroll, 0, 40);
    lv_obj_set_style_anim_duration(scroll, 1000, LV_PART_MAIN);
    lv_obj_t* circ = label(scr, text, LV_LABEL_LONG_SCROLL_CIRCULAR, 40, 7);
    lv_obj_set_pos(circ, 44, 40);
    lv_obj_set_style_anim_duration(circ, 1000, LV_PART_MAIN);
    // Only the tagged word is drawn white; the rest keeps the grey set below.
    lv_obj_t* rc = label(scr, "GREY #FFFFFF WHITE# GREY", LV_LABEL_LONG_WRAP, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_text_color(rc, lv_color_hex(0x808080), LV_PART_MAIN);
    lv_label_set_recolor(rc, true);
    lv_obj_set_pos(rc, 0, 50);
    lv_obj_t* centred = label(scr, "MID", LV_LABEL_LONG_WRAP, 40, LV_SIZE_CONTENT);
    lv_obj_set_style_text_align(centred, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(centred, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(centred, lv_color_hex(0x333333), LV_PART_MAIN);
    lv_obj_set_pos(centred, 0, 60);
    lv_obj_t* spaced = label(scr, "AB\nCD", LV_LABEL_LONG_WRAP, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_text_letter_space(spaced, 2, LV_PART_MAIN);
    lv_obj_set_style_text_line_space(spaced, 2, LV_PART_MAIN);
    lv_obj_set_pos(spaced, 88, 40);
    // Both scrolls run for 1000 ms, so 500 ms puts each one halfway.
    step(500);  // both scrolls half way
    render();
    EXPECT_GOLDEN_BACK("label_modes_back");
}

TEST_F(GfxLabelTest, ScrollingLabelOnTheFrontDisplay) {
    lv_obj_t* l = label(lv_screen_active(), "SCROLLING STATUS TEXT", LV_LABEL_LONG_SCROLL_CIRCULAR, 72, 7);
    lv_obj_set_style_text_color(l, lv_color_hex(0xFF8000), LV_PART_MAIN);
    lv_obj_align(l, LV_ALIGN_LEFT_MID, 0, 0);
    lv_obj_set_style_anim_duration(l, 2000, LV_PART_MAIN);
    // The null text comes after the colour, alignment and 2000 ms duration are set.
    lv_label_set_text(l, nullptr);
    // Halfway through the 2000 ms cycle.
    step(1000);
    render();
    EXPECT_GOLDEN_FRONT("label_scroll_front");
}

}  // namespace
