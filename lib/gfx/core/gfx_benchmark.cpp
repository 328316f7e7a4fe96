// Full redraws of busy screens on both displays of the device.
#include <benchmark/benchmark.h>

#include <vector>

#include "gfx/gfx.h"
#include "gfx_addons/fonts/fonts.h"

namespace {

// The tick callback returns this value, so time only moves when the code advances it.
uint32_t g_now = 0;

// One per benchmark: lv_init, the two displays and their widgets, with lv_deinit in the
// destructor. Each benchmark therefore starts from a fresh renderer state. The frame buffers are
// exactly width x height x pixel size: 72 x 16 x 3 and 160 x 80 x 1.
struct Screens {
    std::vector<uint8_t> front_buf = std::vector<uint8_t>(72 * 16 * 3);
    std::vector<uint8_t> back_buf = std::vector<uint8_t>(160 * 80);
    std::vector<uint8_t> icon = std::vector<uint8_t>(32 * 32 * 3);
    std::vector<uint8_t> small_icon = std::vector<uint8_t>(12 * 12 * 3);
    lv_image_dsc_t icon_dsc{};
    lv_image_dsc_t small_dsc{};
    lv_display_t* front = nullptr;
    lv_display_t* back = nullptr;

    Screens() {
        lv_init();
        lv_tick_set_cb([]() { return g_now; });
        front = make_display(72, 16, LV_COLOR_FORMAT_RGB888, front_buf);
        back = make_display(160, 80, LV_COLOR_FORMAT_L8, back_buf);
        // Arithmetic patterns (wrapping mod 256) give the images varied pixels to convert.
        for(size_t i = 0; i < icon.size(); i++) icon[i] = static_cast<uint8_t>(i * 7);
        for(size_t i = 0; i < small_icon.size(); i++) small_icon[i] = static_cast<uint8_t>(i * 13);
        // Stride 96 is 32 pixels x 3 bytes; data_size 32 x 96 = 3072 equals icon.size(). The small
        // icon has stride 36 and 432 bytes.
        icon_dsc = {{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_RGB888, 0, 32, 32, 96, 0}, 32 * 96, icon.data()};
        small_dsc = {{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_RGB888, 0, 12, 12, 36, 0}, 12 * 36, small_icon.data()};

        // Back: a title, a wrapped three-line label, a 32x32 image and a bar.
        lv_obj_t* scr = lv_display_get_screen_active(back);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_t* title = lv_label_create(scr);
        lv_obj_set_style_text_font(title, &lv_font_ark_regular_12, LV_PART_MAIN);
        lv_obj_set_style_text_color(title, lv_color_white(), LV_PART_MAIN);
        lv_label_set_text(title, "Settings");
        lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 0);
        lv_obj_t* body = lv_label_create(scr);
        lv_obj_set_style_text_font(body, &lv_font_tiny5_8, LV_PART_MAIN);
        lv_obj_set_style_text_color(body, lv_color_hex(0xAAAAAA), LV_PART_MAIN);
        lv_obj_set_width(body, 110);
        lv_label_set_text(body, "Connect MIVO Zez to Wi-Fi via PC or MIVO App to pair the device now");
        lv_obj_set_pos(body, 2, 16);
        lv_obj_t* img = lv_image_create(scr);
        lv_image_set_src(img, &icon_dsc);
        lv_obj_align(img, LV_ALIGN_TOP_RIGHT, -4, 16);
        lv_obj_t* bar = lv_bar_create(scr);
        lv_obj_set_size(bar, 140, 8);
        lv_obj_align(bar, LV_ALIGN_BOTTOM_MID, 0, -4);
        // A partly transparent track under the fully opaque indicator.
        lv_obj_set_style_bg_opa(bar, 51, LV_PART_MAIN);
        lv_obj_set_style_bg_color(bar, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_radius(bar, 3, LV_PART_MAIN);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_white(), LV_PART_INDICATOR);
        lv_obj_set_style_radius(bar, 3, LV_PART_INDICATOR);
        lv_bar_set_value(bar, 60, LV_ANIM_OFF);

        // Front: an icon and a scrolling label.
        lv_obj_t* fscr = lv_display_get_screen_active(front);
        lv_obj_t* ficon = lv_image_create(fscr);
        lv_image_set_src(ficon, &small_dsc);
        lv_obj_align(ficon, LV_ALIGN_LEFT_MID, 1, 0);
        lv_obj_t* status = lv_label_create(fscr);
        lv_obj_set_style_text_font(status, &lv_font_tiny5_8, LV_PART_MAIN);
        lv_obj_set_style_text_color(status, lv_color_hex(0xFF8000), LV_PART_MAIN);
        lv_label_set_long_mode(status, LV_LABEL_LONG_SCROLL_CIRCULAR);
        lv_obj_set_size(status, 56, 8);
        lv_obj_align(status, LV_ALIGN_RIGHT_MID, 0, 0);
        lv_label_set_text(status, "In a meeting until 15:30, back soon");
        // Moving the tick forward before running the timers lets the refresh timers run, so the
        // first layout and frame are done before timing starts.
        g_now += 700;
        lv_timer_handler();
    }
    ~Screens() { lv_deinit(); }

    // The colour format must be set before the buffers, because lv_display_set_buffers checks the
    // size against the current format. The L8 back buffer of 12800 bytes would fail against the
    // default RGB888's 38400.
    static lv_display_t* make_display(int32_t w, int32_t h, lv_color_format_t cf, std::vector<uint8_t>& buf) {
        lv_display_t* d = lv_display_create(w, h);
        lv_display_set_color_format(d, cf);
        lv_display_set_buffers(d, buf.data(), nullptr, static_cast<uint32_t>(buf.size()),
                               LV_DISPLAY_RENDER_MODE_DIRECT);
        return d;
    }
};

// lv_display_render draws the whole frame whether or not anything changed. With layout already
// settled, this times drawing alone; DoNotOptimize keeps the buffer writes from being dropped.
void BM_FullRedrawBack(benchmark::State& state) {
    Screens s;
    for(auto _ : state) {
        lv_display_render(s.back);
        benchmark::DoNotOptimize(s.back_buf.data());
    }
}
BENCHMARK(BM_FullRedrawBack);

// The same measure on the 72 x 16 RGB888 front display.
void BM_FullRedrawFront(benchmark::State& state) {
    Screens s;
    for(auto _ : state) {
        lv_display_render(s.front);
        benchmark::DoNotOptimize(s.front_buf.data());
    }
}
BENCHMARK(BM_FullRedrawFront);

// A frame as the refresh timer makes it: layout after a change, then the redraw.
void BM_RelayoutAndRedrawBack(benchmark::State& state) {
    Screens s;
    for(auto _ : state) {
        // Setting layout_dirty makes the render's layout step lay out every tree again before
        // drawing.
        lv_display_mark_dirty(s.back, true);
        lv_display_render(s.back);
        benchmark::DoNotOptimize(s.back_buf.data());
    }
}
BENCHMARK(BM_RelayoutAndRedrawBack);

}  // namespace

BENCHMARK_MAIN();
