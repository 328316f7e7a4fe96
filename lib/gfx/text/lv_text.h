// Text measuring: UTF-8 decoding, widths with a font and letter spacing, line breaking at a
// width, and the in-text recolouring syntax ("#RRGGBB coloured text#", where "##" is a
// literal '#').
#pragma once

#include <cstdint>

#include "gfx/core/lv_types.h"

struct lv_font_t;

typedef uint8_t lv_text_flag_t;
enum : uint8_t {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01,   // never break lines at the width
    LV_TEXT_FLAG_RECOLOR = 0x02,  // the recolouring commands are not text
};

// Decodes the code point at txt[*i] and advances *i past it. A malformed sequence yields its
// first byte as the code point and advances one byte; the terminator yields 0 without moving.
uint32_t lv_text_utf8_next(const char* txt, uint32_t* i);

// Width in pixels of the first `length` bytes (letter spacing between glyphs, not after the
// last). Recolouring commands count as text here.
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
// Width with the recolouring commands skipped when `flag` has LV_TEXT_FLAG_RECOLOR.
int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flag);

// Bytes of the line starting at `txt` when lines break at `max_width` (words move to the next
// line whole unless a word alone is too wide; '\n' ends a line and is counted in the line).
// Never 0 unless the text is empty.
uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, lv_text_flag_t flag);

// Size of the whole text: widest line by number of lines (line height plus line space between
// lines). An empty text is one line high and 0 wide.
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

// Recolouring state while walking a text: call lv_text_recolor_step for each byte position;
// it returns true when the bytes at `txt[*i]` were a command and skipped them.
struct lv_text_recolor_t {
    bool active;
    lv_color_t color;
};
bool lv_text_recolor_step(const char* txt, uint32_t* i, lv_text_recolor_t* state);
