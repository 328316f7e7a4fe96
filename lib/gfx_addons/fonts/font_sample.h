// Renders one line of UTF-8 text with a bitmap font into a coverage grid, for the font tests and
// the contact sheet (not part of the firmware).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/font/lv_font.h"

struct FontSample {
    uint32_t width = 0;             // sum of the advances
    uint32_t height = 0;            // the font's line height
    std::vector<uint8_t> coverage;  // width x height, rows top to bottom, 0..255
};

// Lays `text` out on one line from x 0; bytes that are not valid UTF-8 draw the placeholder.
FontSample font_sample_render(const lv_font_t* font, const char* text);

// The sample as text art: '#' for coverage of half or more, '.' otherwise, one line per row.
std::string font_sample_to_text(const FontSample& sample);
