// The built-in bitmap fonts, generated at build time by tools/fontgen from fonts.json and
// drawn.txt. Every font carries printable ASCII (U+0020..U+007E), the list cursor and arrows
// "▹" (U+25B9) and "◃" (U+25C3), and "∞" (U+221E); other code points draw the placeholder box.
// Sources and licences: LICENSES.md.
#pragma once

#include "gfx/font/lv_font.h"

extern const lv_font_t lv_font_ark_numerals_condensed_10;  // 10 rows, narrow digits
extern const lv_font_t lv_font_ark_numerals_regular_10;    // 10 rows, fixed-width digits
extern const lv_font_t lv_font_ark_numerals_small_10;      // 10 rows, small digits (seconds)
extern const lv_font_t lv_font_ark_regular_10;             // 10 rows, proportional
extern const lv_font_t lv_font_ark_regular_12;             // 12 rows, proportional
extern const lv_font_t lv_font_ark_regular_20;             // 20 rows, proportional
extern const lv_font_t lv_font_bf_4x5;                     // 4x5 cells
extern const lv_font_t lv_font_bf_5x7_condensed_numerals;  // 5x7 cells, 4-wide digits
extern const lv_font_t lv_font_bf_5x7;                     // 5x7 cells
extern const lv_font_t lv_font_bf_7x10;                    // 7x10 cells
extern const lv_font_t lv_font_cubic_12;                   // 6x12 cells
extern const lv_font_t lv_font_somybmp_7;                  // 7 rows, proportional
extern const lv_font_t lv_font_tiny_6;                     // 4x6 cells
extern const lv_font_t lv_font_tiny5_8;                    // 5x8 cells
