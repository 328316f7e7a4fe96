// Colours: 32-bit ARGB values (alpha in the top byte) and the Color record.
#pragma once

#include <cstdint>

// One colour in memory order b, g, r, a: read as a little-endian 32-bit number it is
// 0xAARRGGBB. Where a colour is drawn, `a` is its opacity.
typedef struct {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
} Color;

// 0xRRGGBB -> 0xFFRRGGBB (opaque). A value above 24 bits is fatal.
uint32_t color_hex_to_rgb(uint32_t hex);

// 0xRRGGBBAA -> 0xAARRGGBB.
uint32_t color_hexa_to_rgb(uint32_t hexa);

// Parses "#RRGGBBAA": exactly 9 characters, the first (by convention "#") is not looked at,
// the other eight must be hexadecimal digits. Returns false, leaving *color untouched, when
// the text does not have that form.
bool color_parse_hexa_string(const char* text, Color* color);
