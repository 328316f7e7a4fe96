// Bars: value, range, animation and the look on both displays.
#include "gfx/bar/lv_bar.h"

#include <gtest/gtest.h>

#include "gfx/testing/gfx_testing.h"

namespace {

// Builds a 60 by 8 bar at x 2 with a dark rounded track and a green horizontal gradient indicator,
// set without animation so the first render already shows the value.
class GfxBarTest : public GfxTest {
protected:
    lv_obj_t* bar(lv_obj_t* parent, int32_t y, int32_t value) {
        lv_obj_t* b = lv_bar_create(parent);
        lv_obj_set_size(b, 60, 8);
        lv_obj_set_pos(b, 2, y);
        lv_obj_set_style_bg_color(b, lv_color_hex(0x333333), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_radius(b, 3, LV_PART_MAIN);
        lv_obj_set_style_bg_color(b, lv_color_hex(0x104224), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(b, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(b, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_radius(b, 3, LV_PART_INDICATOR);
        lv_bar_set_value(b, value, LV_ANIM_OFF);
        return b;
    }
};

TEST_F(GfxBarTest, ValuesClampAndAnimate) {
    lv_obj_t* b = lv_bar_create(lv_screen_active());
    // The default 100 % width resolves to 72 here.
    EXPECT_EQ(lv_obj_get_width(b), 72);
    lv_bar_set_value(b, 150, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(b), 100);
    lv_bar_set_range(b, 10, 20);
    // Narrowing the range clamps the stored 100 down to 20.
    EXPECT_EQ(lv_bar_get_value(b), 20);
    lv_obj_set_style_anim_duration(b, 100, LV_PART_MAIN);
    // value changes at once, while shown animates from 20 to 10 over the 100 duration.
    lv_bar_set_value(b, 10, LV_ANIM_ON);
    EXPECT_EQ(lv_bar_get_value(b), 10);
    auto* rec = reinterpret_cast<lv_bar_t*>(b);
    step(50);
    // Halfway through the duration, shown is midway at 15.
    EXPECT_EQ(rec->shown, 15);
    step(50);
    EXPECT_EQ(rec->shown, 10);
    // Equal bounds are fatal.
    EXPECT_DEATH(lv_bar_set_range(b, 5, 5), "zova_check failed");
}

TEST_F(GfxBarTest, GradientFillOnBothDisplays) {
    bar(lv_screen_active(), 4, 40);
    bar(lv_display_get_screen_active(back), 4, 75);
    // Both displays are rendered and compared with their stored golden images.
    render();
    EXPECT_GOLDEN_FRONT("bar_front");
    EXPECT_GOLDEN_BACK("bar_back");
}

}  // namespace
