// Displays: layers in order, refresh on change only, whole-buffer flush, screens.
#include "gfx/core/lv_display.h"

#include <gtest/gtest.h>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxDisplayTest : public GfxTest {
protected:
    // A filled square on `parent` at x with colour c.
    static lv_obj_t* square(lv_obj_t* parent, int32_t x, lv_color_t c) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_pos(o, x, 0);
        lv_obj_set_size(o, 8, 8);
        lv_obj_set_style_bg_color(o, c, LV_PART_MAIN);
        lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_PART_MAIN);
        return o;
    }
    // The front buffer is 72 wide with bytes stored blue, green, red, reassembled here as
    // 0xRRGGBB; e.g. (2, 2) is at byte (2 x 72 + 2) x 3 = 438.
    uint32_t front_px(int32_t x, int32_t y) const {
        const uint8_t* p = &front_buf[static_cast<size_t>((y * 72 + x) * 3)];
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
};

// Squares sit at x 0, 4, 8 and 12 with width 8. Sampling x 2, 6, 10 and 14 hits the part each
// later layer leaves uncovered. (30, 10) is empty and shows the black background.
TEST_F(GfxDisplayTest, LayersDrawBottomScreenTopSysInOrderOnBothFormats) {
    lv_display_t* displays[] = {front, back};
    for(lv_display_t* d : displays) {
        // Overlapping squares: each later layer covers the earlier one by 4 pixels.
        square(lv_display_get_layer_bottom(d), 0, lv_color_hex(0x102030));
        square(lv_display_get_screen_active(d), 4, lv_color_hex(0x405060));
        square(lv_display_get_layer_top(d), 8, lv_color_hex(0x708090));
        square(lv_display_get_layer_sys(d), 12, lv_color_hex(0xA0B0C0));
    }
    render();
    EXPECT_EQ(front_px(2, 2), 0x102030u);
    EXPECT_EQ(front_px(6, 2), 0x405060u);
    EXPECT_EQ(front_px(10, 2), 0x708090u);
    EXPECT_EQ(front_px(14, 2), 0xA0B0C0u);
    EXPECT_EQ(front_px(30, 10), 0u);
    // The back display keeps the luminance.
    EXPECT_EQ(back_buf[2 * 160 + 2], lv_color_luminance(lv_color_hex(0x102030)));
    EXPECT_EQ(back_buf[2 * 160 + 14], lv_color_luminance(lv_color_hex(0xA0B0C0)));
    // Grey keeps its value as luminance, so the L8 checks compare like for like.
    EXPECT_EQ(lv_color_luminance(lv_color_hex(0x777777)), 0x77);
}

TEST_F(GfxDisplayTest, RefreshTimerFlushesTheWholeBufferOnlyAfterAChange) {
    // Statics, because a capture-less lambda is needed to convert to the flush function pointer.
    static const uint8_t* flushed = nullptr;
    static lv_area_t area;
    lv_display_set_flush_cb(front, [](lv_display_t* d, const lv_area_t* a, uint8_t* px) {
        flushed = px;
        area = *a;
        flush_count[0]++;
        lv_display_flush_ready(d);
    });
    step(16);
    EXPECT_EQ(flush_count[0], 1);  // the first frame
    EXPECT_EQ(flushed, front_buf.data());
    EXPECT_EQ(area.x2, 71);
    EXPECT_EQ(area.y2, 15);
    // Refreshes fall every 16 ms here. The square is added at 112 ms, so 127 ms is still too early
    // and 128 ms redraws.
    step(96);  // to the refresh at 112 ms
    EXPECT_EQ(flush_count[0], 1);  // nothing changed
    lv_obj_t* o = square(lv_screen_active(), 0, lv_color_white());
    step(15);
    EXPECT_EQ(flush_count[0], 1);  // not before the period ends
    step(1);
    EXPECT_EQ(flush_count[0], 2);
    EXPECT_EQ(front_px(0, 0), 0xFFFFFFu);
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
    step(16);
    EXPECT_EQ(flush_count[0], 3);
    EXPECT_EQ(front_px(0, 0), 0u);
}

// The callback never calls lv_display_flush_ready, so flushing stays set and refreshes return
// early even though the display is invalid. Reporting ready lets the pending change go out.
TEST_F(GfxDisplayTest, AFlushNotReportedReadyHoldsBackTheNextOne) {
    lv_display_set_flush_cb(front, [](lv_display_t*, const lv_area_t*, uint8_t*) { flush_count[0]++; });
    step(16);
    square(lv_screen_active(), 0, lv_color_white());
    step(32);
    EXPECT_EQ(flush_count[0], 1);
    lv_display_flush_ready(front);
    step(16);
    EXPECT_EQ(flush_count[0], 2);
}

TEST_F(GfxDisplayTest, LoadingAScreenShowsItAndDefaultDisplayRoutesNewScreens) {
    lv_obj_t* first = lv_screen_active();
    lv_obj_t* second = lv_obj_create(nullptr);  // a screen of the default (front) display
    square(second, 0, lv_color_white());
    EXPECT_EQ(lv_obj_get_display(second), front);
    EXPECT_EQ(lv_screen_active(), first);
    lv_screen_load(second);
    EXPECT_EQ(lv_screen_active(), second);
    render();
    EXPECT_EQ(front_px(0, 0), 0xFFFFFFu);
    // The loaded screen was laid out to the full display width.
    EXPECT_EQ(lv_obj_get_width(second), 72);
    lv_display_set_default(back);
    EXPECT_EQ(lv_obj_get_display(lv_obj_create(nullptr)), back);
    EXPECT_EQ(lv_display_get_horizontal_resolution(back), 160);
    EXPECT_EQ(lv_display_get_vertical_resolution(back), 80);
}

// The parent covers x 10..13 and the 8-wide child starts at 12. Without overflow the child is cut
// at 13, so (15, 5) stays black until OVERFLOW_VISIBLE is set.
TEST_F(GfxDisplayTest, HiddenSubtreesAreSkippedAndChildrenClipToTheirParent) {
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_set_pos(parent, 10, 0);
    lv_obj_set_size(parent, 4, 4);
    lv_obj_t* child = square(parent, 2, lv_color_white());  // 8x8: reaches beyond the parent
    render();
    EXPECT_EQ(front_px(12, 2), 0xFFFFFFu);
    EXPECT_EQ(front_px(15, 5), 0u);  // clipped
    lv_obj_add_flag(parent, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    render();
    EXPECT_EQ(front_px(15, 5), 0xFFFFFFu);
    lv_obj_add_flag(parent, LV_OBJ_FLAG_HIDDEN);
    render();
    EXPECT_EQ(front_px(12, 2), 0u);
    lv_obj_remove_flag(parent, LV_OBJ_FLAG_HIDDEN);
    lv_obj_set_style_opa(parent, 1, LV_PART_MAIN);  // below the least visible opacity
    render();
    EXPECT_EQ(front_px(12, 2), 0u);
    (void)child;
}

// A 72 x 16 RGB888 frame needs 3456 bytes, far more than 10.
TEST_F(GfxDisplayTest, ABufferSmallerThanTheFrameIsFatal) {
    EXPECT_DEATH(
        {
            static uint8_t small[10];
            lv_display_set_buffers(front, small, nullptr, sizeof(small), LV_DISPLAY_RENDER_MODE_DIRECT);
        },
        "zova_check failed");
}

}  // namespace
