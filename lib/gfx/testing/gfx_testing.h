// Test helpers for the renderer: a tiny 3x5 bitmap font, a fixture with both displays of the
// device on a stepped clock, and golden-image comparison.
//
// Golden images are PNG files kept beside the tests (RGB for RGB888 frames, grey for L8). A
// mismatch writes "<name>.actual.png" and "<name>.diff.png" (differing pixels red over a dimmed
// golden) next to the golden file; ZEZ_UPDATE_GOLDEN=1 rewrites the golden files instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"

// Capitals, digits and ". , : ! ? - + # / ( ) % < > ="; small letters draw as capitals.
// 3x5 glyphs, advance 4, line height 7, baseline 1 pixel above the bottom.
extern const lv_font_t gfx_test_font;

// Compares a frame with the golden image `dir`/`name`.png.
::testing::AssertionResult gfx_golden_match(const std::string& dir, const std::string& name, const uint8_t* buf,
                                            int32_t w, int32_t h, lv_color_format_t cf);

// PNG files of RGB888 (bytes blue, green, red) or L8 pixels.
bool gfx_png_write(const std::string& path, const uint8_t* buf, int32_t w, int32_t h, lv_color_format_t cf);
// Reads a PNG into RGB888 or L8 (by its colour type); false when missing or unreadable.
bool gfx_png_read(const std::string& path, std::vector<uint8_t>* pixels, int32_t* w, int32_t* h,
                  lv_color_format_t* cf);

// The device's two displays on a clock the test steps: front 72x16 RGB888 and back 160x80 L8,
// the test font as default font, every flush counted, the renderer's log collected.
class GfxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Advances the clock by `ms`, running the timer handler after every millisecond.
    void step(uint32_t ms);
    // Redraws both displays now (whether changed or not) and flushes them.
    void render();

    static uint32_t now_ms;
    lv_display_t* front = nullptr;
    lv_display_t* back = nullptr;
    std::vector<uint8_t> front_buf;
    std::vector<uint8_t> back_buf;
    static int flush_count[2];
    static std::string log;  // the renderer's log lines
};

#define EXPECT_GOLDEN_FRONT(name) \
    EXPECT_TRUE(gfx_golden_match(GFX_GOLDEN_DIR, name, front_buf.data(), 72, 16, LV_COLOR_FORMAT_RGB888))
#define EXPECT_GOLDEN_BACK(name) \
    EXPECT_TRUE(gfx_golden_match(GFX_GOLDEN_DIR, name, back_buf.data(), 160, 80, LV_COLOR_FORMAT_L8))
