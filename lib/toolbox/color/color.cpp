/*
 * Converts packed colour numbers between the RGB/RGBA layouts and the alpha-first ARGB form, and
 * parses "#RRGGBBAA" text into a Color record. The parser gathers the eight digits into one 32-bit
 * value and then splits it with shifts. Each channel therefore comes from its position in the
 * text, whatever the field order of Color.
 */
#include "toolbox/color/color.h"

#include <cstring>

#include "zova/core/check.h"

uint32_t color_hex_to_rgb(uint32_t hex) {
    zova_check(hex <= 0xFFFFFFu);
    return 0xFF000000u | hex;
}

uint32_t color_hexa_to_rgb(uint32_t hexa) {
    // A rotate right by 8 bits that moves the low alpha byte to the top: 0x11223344 gives
    // 0x44112233.
    return (hexa << 24) | (hexa >> 8);
}

bool color_parse_hexa_string(const char* text, Color* color) {
    zova_check(text);
    zova_check(color);
    // Once the length is 9, the loop below sees exactly eight characters, because it starts after
    // the first one.
    if(strlen(text) != 9) return false;

    uint32_t value = 0;
    for(const char* p = text + 1; *p; p++) {
        unsigned digit;
        if(*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if(*p >= 'a' && *p <= 'f') {
            digit = static_cast<unsigned>(*p - 'a') + 10;
        } else if(*p >= 'A' && *p <= 'F') {
            digit = static_cast<unsigned>(*p - 'A') + 10;
        } else {
            return false;
        }
        // Each digit shifts in 4 bits, so after eight digits the value reads RRGGBBAA; "#11223344"
        // gives 0x11223344.
        value = (value << 4) | digit;
    }
    color->r = static_cast<uint8_t>(value >> 24);
    color->g = static_cast<uint8_t>(value >> 16);
    color->b = static_cast<uint8_t>(value >> 8);
    color->a = static_cast<uint8_t>(value);
    return true;
}
