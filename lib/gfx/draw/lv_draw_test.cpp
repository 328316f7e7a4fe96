// Drawing primitives through plain objects: radius, gradients, borders, opacity, subtree
// opacity and blend modes, as golden images.
#include "gfx/draw/lv_draw.h"

#include <gtest/gtest.h>

#include "gfx/testing/gfx_testing.h"

namespace {

// Adds a helper to the shared fixture so that each test builds its scene from filled rectangles.
class GfxDrawTest : public GfxTest {
protected:
    // Creates a w by h child of `parent` at (x, y), with a background of the 0xRRGGBB `color` that
    // is fully opaque. It returns the object so that the caller can add a radius, gradient, border
    // or opacity afterwards. A later bg_opa call replaces the LV_OPA_COVER set here.
    static lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_pos(o, x, y);
        lv_obj_set_size(o, w, h);
        lv_obj_set_style_bg_color(o, lv_color_hex(color), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_PART_MAIN);
        return o;
    }
};

// The shapes sit side by side without overlap. The exception is the three translucent boxes at y
// 40..54, which straddle the stripe at y 44..50. Each of them therefore shows the stripe through
// its middle and the plain screen above and below it.
TEST_F(GfxDrawTest, PlainObjectsWithRadiusGradientBorderAndOpacity) {
    lv_obj_t* scr = lv_display_get_screen_active(back);
    box(scr, 2, 2, 30, 20, 0xFFFFFF);
    lv_obj_set_style_radius(box(scr, 36, 2, 30, 20, 0xFFFFFF), 6, LV_PART_MAIN);
    lv_obj_t* circle = box(scr, 70, 2, 20, 20, 0xAAAAAA);
    lv_obj_set_style_radius(circle, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    // The gradient runs from the object's bg colour to its grad colour: black at the left edge,
    // white at the right.
    lv_obj_t* hor = box(scr, 2, 26, 60, 12, 0x000000);
    lv_obj_set_style_bg_grad_color(hor, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(hor, LV_GRAD_DIR_HOR, LV_PART_MAIN);
    lv_obj_t* ver = box(scr, 66, 26, 24, 24, 0xFFFFFF);
    lv_obj_set_style_bg_grad_color(ver, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(ver, LV_GRAD_DIR_VER, LV_PART_MAIN);
    lv_obj_set_style_radius(ver, 4, LV_PART_MAIN);
    lv_obj_t* bordered = box(scr, 94, 2, 40, 20, 0x444444);
    lv_obj_set_style_border_width(bordered, 2, LV_PART_MAIN);
    lv_obj_set_style_border_color(bordered, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_radius(bordered, 5, LV_PART_MAIN);
    // This object is built with lv_obj_create and not box(), so no background colour or opacity is
    // set here, only the 1-pixel white border.
    lv_obj_t* outline = lv_obj_create(scr);
    lv_obj_set_pos(outline, 94, 26);
    lv_obj_set_size(outline, 20, 12);
    lv_obj_set_style_border_width(outline, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(outline, lv_color_white(), LV_PART_MAIN);
    // Half-transparent boxes over a stripe.
    box(scr, 2, 44, 60, 6, 0xFFFFFF);
    // This replaces the LV_OPA_COVER that box() set. White at 50% over the white stripe stays
    // white, while black at 50% and at 20% darken the stripe by different amounts.
    lv_obj_set_style_bg_opa(box(scr, 6, 40, 12, 14, 0xFFFFFF), LV_OPA_50, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(box(scr, 22, 40, 12, 14, 0x000000), LV_OPA_50, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(box(scr, 38, 40, 12, 14, 0x000000), LV_OPA_20, LV_PART_MAIN);
    render();
    EXPECT_GOLDEN_BACK("rects_back");
}

// Five 10x6 boxes of 0x40C080 step 12 pixels apart, at x = 1, 13, 25, 37 and 49. They leave
// 2-pixel gaps and all lie over the blue-to-red gradient strip (y 0..16), so each blend mode works
// against changing colour.
TEST_F(GfxDrawTest, SubtreeOpacityAndBlendModesOnColour) {
    lv_obj_t* scr = lv_display_get_screen_active(front);
    lv_obj_t* grad = box(scr, 0, 0, 72, 16, 0x0000FF);
    lv_obj_set_style_bg_grad_color(grad, lv_color_hex(0xFF0000), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(grad, LV_GRAD_DIR_HOR, LV_PART_MAIN);
    const lv_blend_mode_t modes[] = {LV_BLEND_MODE_NORMAL, LV_BLEND_MODE_ADDITIVE, LV_BLEND_MODE_SUBTRACTIVE,
                                     LV_BLEND_MODE_MULTIPLY, LV_BLEND_MODE_DIFFERENCE};
    int32_t x = 1;
    for(lv_blend_mode_t m : modes) {
        lv_obj_t* o = box(scr, x, 1, 10, 6, 0x40C080);
        lv_obj_set_style_blend_mode(o, m, LV_PART_MAIN);
        x += 12;
    }
    // A group at half opacity: the parent and its child both fade.
    lv_obj_t* group = box(scr, 1, 9, 30, 6, 0xFFFFFF);
    lv_obj_set_style_opa(group, LV_OPA_50, LV_PART_MAIN);
    box(group, 10, 1, 10, 4, 0x00FF00);
    // A child of an additive parent blends additively too.
    lv_obj_t* add = lv_obj_create(scr);
    lv_obj_set_pos(add, 40, 9);
    lv_obj_set_size(add, 30, 6);
    lv_obj_set_style_blend_mode(add, LV_BLEND_MODE_ADDITIVE, LV_PART_MAIN);
    box(add, 0, 0, 30, 6, 0x008000);
    render();
    EXPECT_GOLDEN_FRONT("blend_front");
}

// One blend mode, and the L8 byte expected after a 0x60 grey is drawn over a 0xC0 pixel.
struct BlendCase {
    lv_blend_mode_t mode;
    uint8_t expected;  // 0x60 over 0xC0
};

// Worked values: additive 0x60 + 0xC0 = 0x120, clamped to 0xFF. Multiply 96 * 192 / 255 = 72,
// which is 0x48. Subtractive takes the source from the destination, 0xC0 - 0x60 = 0x60; the other
// order would clamp to 0. Difference |0xC0 - 0x60| is also 0x60.
TEST_F(GfxDrawTest, BlendModesComputeEachChannel) {
    const BlendCase cases[] = {
        {LV_BLEND_MODE_NORMAL, 0x60},       {LV_BLEND_MODE_ADDITIVE, 0xFF}, {LV_BLEND_MODE_SUBTRACTIVE, 0x60},
        {LV_BLEND_MODE_MULTIPLY, 0x48},     {LV_BLEND_MODE_DIFFERENCE, 0x60},
    };
    for(const BlendCase& c : cases) {
        // The pixel is reset on each pass so that every mode starts from 0xC0.
        uint8_t px = 0xC0;
        lv_draw_buf_t buf{&px, LV_COLOR_FORMAT_L8, 1, 1, 1, false};
        lv_layer_t layer;
        lv_layer_init_for_buf(&layer, &buf);
        lv_draw_rect_dsc_t dsc;
        lv_draw_rect_dsc_init(&dsc);
        dsc.bg_color = lv_color_hex(0x606060);
        dsc.blend_mode = c.mode;
        lv_draw_rect(&layer, &dsc, &layer.buf_area);
        EXPECT_EQ(px, c.expected) << "mode " << int(c.mode);
    }
    // Normal at half opacity over ARGB: straight alpha "over".
    uint8_t argb[4] = {0, 0, 0, 0};
    lv_draw_buf_t buf{argb, LV_COLOR_FORMAT_ARGB8888, 1, 1, 4, false};
    lv_layer_t layer;
    lv_layer_init_for_buf(&layer, &buf);
    // The first fill goes onto a fully transparent pixel. Red keeps its full 0xFF and alpha
    // becomes half, so the colour is stored unpremultiplied.
    lv_draw_fill(&layer, &layer.buf_area, lv_color_hex(0xFF0000), LV_OPA_50);
    EXPECT_EQ(argb[2], 0xFF);
    EXPECT_EQ(argb[3], LV_OPA_50);
    // With source alpha a = 0.5 over alpha 0.5, the output alpha is 0.5 + 0.5 * 0.5 = 0.75, about
    // 191. Blue is 0.5 / 0.75 of 255, about 170. Red is 0.25 / 0.75 of 255, about 85. The ±1
    // tolerance absorbs the rounding.
    lv_draw_fill(&layer, &layer.buf_area, lv_color_hex(0x0000FF), LV_OPA_50);
    EXPECT_NEAR(argb[3], 191, 1);
    EXPECT_NEAR(argb[0], 170, 1);
    EXPECT_NEAR(argb[2], 84, 1);
}

}  // namespace
