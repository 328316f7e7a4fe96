// Bitmap fonts: the glyph tables the built-in fonts are compiled into, and glyph lookup.
//
// A font is a constant table: glyphs sorted by code point, each with its advance, its box and
// where the box sits against the baseline, and an offset into one shared bitmap. Glyph bitmaps
// are rows of `bpp` bits per pixel, most significant bit first, rows packed without padding
// between them, each glyph starting on a byte boundary. A pixel value is coverage: 0 is empty,
// the largest value (1 at 1 bpp) is fully covered.
#pragma once

#include <cstddef>
#include <cstdint>

struct lv_font_glyph_dsc_t {
    uint32_t bitmap_index;  // first byte of the glyph's bitmap in lv_font_t::bitmap
    uint16_t adv_w;         // advance to the next glyph, whole pixels
    uint8_t box_w;          // bitmap width, pixels (0 for a blank glyph such as the space)
    uint8_t box_h;          // bitmap height, pixels
    int8_t ofs_x;           // from the pen position to the box's left edge
    int8_t ofs_y;           // from the baseline up to the box's bottom edge (negative: below)
};

struct lv_font_t {
    const char* name;                   // the font's symbol name, e.g. "lv_font_bf_5x7"
    uint8_t line_height;                // pixels from the top of one line to the top of the next
    uint8_t base_line;                  // pixels from the bottom of the line box up to the baseline
    uint8_t bpp;                        // bits per bitmap pixel: 1, 2, 4 or 8
    uint32_t glyph_count;               // entries in code_points and glyphs
    const uint32_t* code_points;        // sorted ascending, no duplicates
    const lv_font_glyph_dsc_t* glyphs;  // glyphs[i] draws code_points[i]
    const uint8_t* bitmap;              // all glyph bitmaps
};

// Finds the glyph of `code_point`. A code point the font lacks gets the font's placeholder: a
// hollow box as tall as the font's capitals with a non-zero advance (its bitmap from
// lv_font_get_glyph_bitmap). Returns false for the placeholder, true for a real glyph.
bool lv_font_get_glyph_dsc(const lv_font_t* font, uint32_t code_point, lv_font_glyph_dsc_t* dsc);

// The bitmap of a glyph returned by lv_font_get_glyph_dsc for the same font and code point.
const uint8_t* lv_font_get_glyph_bitmap(const lv_font_t* font, uint32_t code_point);

// One pixel's coverage (0..255) of a glyph bitmap with the font's bpp; x < box_w, y < box_h.
uint8_t lv_font_get_glyph_pixel(const lv_font_t* font, const lv_font_glyph_dsc_t* dsc,
                                const uint8_t* bitmap, uint32_t x, uint32_t y);

// Advance of `code_point` in pixels (the placeholder's for a missing glyph).
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t code_point);

// Line height of the font in pixels.
inline int32_t lv_font_get_line_height(const lv_font_t* font) { return font->line_height; }
