// Canvases in RGB888, L8 and ARGB8888: pixels, fills and layer drawing.
#include "gfx/canvas/lv_canvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxCanvasTest : public GfxTest {};

// Dark blue fill, then a bordered rounded rectangle over the top half, a red line from bottom-left
// to mid-right and "OK" drawn through a layer. After that, one direct pixel goes in the top-right
// corner and one just past the edge, which must be dropped.
void draw_pattern(lv_obj_t* c, int32_t w, int32_t h) {
    lv_canvas_fill_bg(c, lv_color_hex(0x000040), LV_OPA_COVER);
    lv_layer_t layer;
    lv_canvas_init_layer(c, &layer);
    lv_draw_rect_dsc_t r;
    lv_draw_rect_dsc_init(&r);
    r.bg_color = lv_color_hex(0x00C000);
    r.border_color = lv_color_white();
    r.border_width = 1;
    r.radius = 2;
    lv_area_t a = {1, 1, w - 2, h / 2};
    lv_draw_rect(&layer, &r, &a);
    lv_draw_line_dsc_t l;
    lv_draw_line_dsc_init(&l);
    l.color = lv_color_hex(0xFF0000);
    l.p1 = {0, h - 1};
    l.p2 = {w - 1, h / 2};
    lv_draw_line(&layer, &l);
    lv_draw_label_dsc_t t;
    lv_draw_label_dsc_init(&t);
    t.font = &gfx_test_font;
    t.color = lv_color_hex(0xFFFF00);
    t.text = "OK";
    lv_area_t ta = {2, 2, w - 1, h - 1};
    lv_draw_label(&layer, &t, &ta);
    lv_canvas_finish_layer(c, &layer);
    lv_canvas_set_px(c, w - 1, 0, lv_color_hex(0xFF00FF), LV_OPA_COVER);
    lv_canvas_set_px(c, w, 0, lv_color_white(), LV_OPA_COVER);  // outside: ignored
}

// Three 20 x 14 canvases at x = 1, 25 and 49 on the front display; each buffer is width x height x
// pixel size bytes.
TEST_F(GfxCanvasTest, ThreeFormatsOnTheFrontDisplay) {
    std::vector<uint8_t> rgb(20 * 14 * 3);
    std::vector<uint8_t> grey(20 * 14);
    std::vector<uint8_t> argb(20 * 14 * 4);
    lv_obj_t* scr = lv_screen_active();
    // An opaque stripe at y 12 to 15, behind the canvases, to show through the translucent ARGB
    // band.
    lv_obj_t* stripe = lv_obj_create(scr);
    lv_obj_set_size(stripe, 72, 4);
    lv_obj_set_y(stripe, 12);
    lv_obj_set_style_bg_color(stripe, lv_color_hex(0x8080FF), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(stripe, LV_OPA_COVER, LV_PART_MAIN);
    struct {
        std::vector<uint8_t>* buf;
        lv_color_format_t cf;
    } kinds[] = {{&rgb, LV_COLOR_FORMAT_RGB888}, {&grey, LV_COLOR_FORMAT_L8}, {&argb, LV_COLOR_FORMAT_ARGB8888}};
    int32_t x = 1;
    for(auto& k : kinds) {
        lv_obj_t* c = lv_canvas_create(scr);
        lv_canvas_set_buffer(c, k.buf->data(), 20, 14, k.cf);
        lv_obj_set_pos(c, x, 1);
        draw_pattern(c, 20, 14);
        EXPECT_EQ(lv_obj_get_width(c), 20);
        x += 24;
    }
    // ARGB: a see-through band over the stripe.
    lv_obj_t* last = lv_obj_get_child(scr, -1);
    // ARGB8888 stores opa as alpha, so reading back any pixel of rows 10 to 13 gives LV_OPA_30.
    for(int32_t px = 0; px < 20; px++) {
        for(int32_t py = 10; py < 14; py++) lv_canvas_set_px(last, px, py, lv_color_white(), LV_OPA_30);
    }
    lv_color32_t c = lv_canvas_get_px(last, 5, 12);
    EXPECT_EQ(c.alpha, LV_OPA_30);
    render();
    EXPECT_GOLDEN_FRONT("canvas_front");
}

// A direct pixel write leaves the display clean; only the explicit invalidate brings one more
// flush. Its first byte, the blue byte of the white pixel at (0, 0), is then 0xFF.
TEST_F(GfxCanvasTest, PixelWritesDoNotRedrawUntilInvalidated) {
    std::vector<uint8_t> rgb(4 * 4 * 3);
    lv_obj_t* c = lv_canvas_create(lv_screen_active());
    lv_canvas_set_buffer(c, rgb.data(), 4, 4, LV_COLOR_FORMAT_RGB888);
    step(16);
    int flushes = flush_count[0];
    lv_canvas_set_px(c, 0, 0, lv_color_white(), LV_OPA_COVER);
    step(32);
    EXPECT_EQ(flush_count[0], flushes);
    lv_obj_invalidate(c);
    step(16);
    EXPECT_EQ(flush_count[0], flushes + 1);
    EXPECT_EQ(front_buf[0], 0xFF);
}

}  // namespace
