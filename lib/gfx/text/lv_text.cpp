/*
 * Measures and wraps UTF-8 text for a font. lv_text_utf8_next decodes one code point, and
 * lv_text_recolor_step skips "#RRGGBB " colour commands. The width, line-break and size functions
 * walk the text with both, so when LV_TEXT_FLAG_RECOLOR is set the commands take no width.
 * lv_text_get_size splits the text into lines with lv_text_get_next_line and measures each line
 * with lv_text_get_width_with_flags.
 */
#include "gfx/text/lv_text.h"

#include <algorithm>
#include <cstring>

#include "gfx/font/lv_font.h"

uint32_t lv_text_utf8_next(const char* txt, uint32_t* i) {
    const auto* s = reinterpret_cast<const uint8_t*>(txt) + *i;
    // At the terminator this returns 0 without advancing.
    if(s[0] == 0) return 0;
    uint32_t len = 1;
    uint32_t cp = s[0];
    // Lead bytes F0..F7 start 4-byte sequences, E0..EF start 3-byte ones and C0..DF start 2-byte
    // ones. F8..FF and stray continuation bytes are taken as single bytes with their own value.
    if(s[0] >= 0xF0 && s[0] < 0xF8) {
        len = 4;
        cp = s[0] & 0x07;
    } else if(s[0] >= 0xE0) {
        len = s[0] < 0xF0 ? 3 : 1;
        cp = s[0] & 0x0F;
    } else if(s[0] >= 0xC0) {
        len = 2;
        cp = s[0] & 0x1F;
    }
    if(len > 1) {
        for(uint32_t k = 1; k < len; k++) {
            // Any byte that is not a continuation byte, including the terminator, ends the
            // sequence early. Only the lead byte is then consumed and returned, so decoding never
            // reads past the end of the string.
            if((s[k] & 0xC0) != 0x80) {
                *i += 1;
                return s[0];
            }
            // For example, C3 A9 gives 0x03 << 6 | 0x29, which is 0xE9.
            cp = (cp << 6) | (s[k] & 0x3F);
        }
    } else {
        cp = s[0];
    }
    *i += len;
    return cp;
}

bool lv_text_recolor_step(const char* txt, uint32_t* i, lv_text_recolor_t* state) {
    if(txt[*i] != '#') return false;
    if(txt[*i + 1] == '#') {  // "##": a literal '#', the second one is the text
        *i += 1;
        return false;
    }
    // While a coloured run is open, any single '#' closes it and is consumed.
    if(state->active) {
        state->active = false;
        *i += 1;
        return true;
    }
    // "#RRGGBB " opens a coloured run; anything else is plain text.
    uint32_t value = 0;
    // Stops at the first character that is not hex. The terminator is not hex, so a '#' near the
    // end of the string stays plain text.
    for(uint32_t k = 1; k <= 6; k++) {
        char c = txt[*i + k];
        uint32_t d;
        if(c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if(c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if(c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = (value << 4) | d;
    }
    // For example, "#FF0000 red#" opens a run with 0xFF0000 and skips 8 bytes (the '#', six digits
    // and the space); the final '#' then closes the run.
    if(txt[*i + 7] != ' ') return false;
    state->active = true;
    state->color = lv_color_hex(value);
    *i += 8;
    return true;
}

int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flag) {
    if(txt == nullptr || font == nullptr) return 0;
    int32_t width = 0;
    uint32_t glyphs = 0;
    lv_text_recolor_t rc{};
    uint32_t i = 0;
    while(i < length && txt[i] != 0) {
        // A consumed command takes no width. After "##" the index points to the second '#', which
        // is measured as text.
        if((flag & LV_TEXT_FLAG_RECOLOR) != 0 && lv_text_recolor_step(txt, &i, &rc)) continue;
        uint32_t cp = lv_text_utf8_next(txt, &i);
        if(cp == '\n' || cp == '\r') continue;
        // Letter space follows every glyph, and one is removed at the end. With glyphs 3 wide and
        // a letter space of 1, two glyphs give 3 + 1 + 3 = 7.
        width += lv_font_get_glyph_width(font, cp) + letter_space;
        glyphs++;
    }
    if(glyphs > 0) width -= letter_space;
    // A negative letter space can drive the sum below 0, so the result is clamped.
    return std::max<int32_t>(width, 0);
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space) {
    return lv_text_get_width_with_flags(txt, length, font, letter_space, LV_TEXT_FLAG_NONE);
}

uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, lv_text_flag_t flag) {
    if(txt == nullptr || txt[0] == 0) return 0;
    // A max width of LV_COORD_MAX also means no wrapping.
    bool expand = (flag & LV_TEXT_FLAG_EXPAND) != 0 || max_width == LV_COORD_MAX;
    int32_t width = 0;
    uint32_t last_break = 0;  // bytes up to and including the last space
    uint32_t i = 0;
    uint32_t glyphs = 0;
    lv_text_recolor_t rc{};
    while(txt[i] != 0) {
        uint32_t at = i;
        if((flag & LV_TEXT_FLAG_RECOLOR) != 0 && lv_text_recolor_step(txt, &i, &rc)) continue;
        uint32_t cp = lv_text_utf8_next(txt, &i);
        // The returned count includes the line ending, and "\r\n" counts as one ending.
        if(cp == '\n') return i;
        if(cp == '\r') {
            if(txt[i] == '\n') i++;
            return i;
        }
        int32_t gw = lv_font_get_glyph_width(font, cp);
        int32_t next = width + (glyphs > 0 ? letter_space : 0) + gw;
        // Spaces never force a break, and the first glyph always fits. A non-empty text therefore
        // always gives a count above 0, which lets lv_text_get_size advance.
        if(!expand && next > max_width && glyphs > 0 && cp != ' ') {
            // Break at the last space if there is one, else before this glyph.
            return last_break > 0 ? last_break : at;
        }
        width = next;
        glyphs++;
        // For example, with glyphs 3 wide, a letter space of 1 and a max width of 10, the space in
        // "AB CD" brings the width to 11 without a break and sets last_break to 3. C then returns
        // 3, so the line is "AB ".
        if(cp == ' ') last_break = i;
    }
    return i;
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag) {
    size_res->x = 0;
    size_res->y = 0;
    if(text == nullptr || font == nullptr) return;
    int32_t line_h = lv_font_get_line_height(font);
    // Empty text still has the height of one line.
    if(text[0] == 0) {
        size_res->y = line_h;
        return;
    }
    uint32_t pos = 0;
    int32_t lines = 0;
    while(text[pos] != 0) {
        uint32_t n = lv_text_get_next_line(text + pos, font, letter_space, max_width, flag);
        int32_t w = lv_text_get_width_with_flags(text + pos, n, font, letter_space, flag);
        // A line's trailing spaces do not count towards the width.
        uint32_t t = n;
        while(t > 0 && (text[pos + t - 1] == ' ' || text[pos + t - 1] == '\n' || text[pos + t - 1] == '\r')) t--;
        // The line is re-measured without its trailing spaces and line ending only when it had
        // any.
        if(t != n) w = lv_text_get_width_with_flags(text + pos, t, font, letter_space, flag);
        size_res->x = std::max(size_res->x, w);
        lines++;
        // A final '\n' opens an empty last line, so "AB\n" counts 2 lines.
        bool ended_with_newline = text[pos + n - 1] == '\n';
        pos += n;
        if(text[pos] == 0 && ended_with_newline) lines++;
    }
    // Line spacing sits only between lines, so 2 lines give 2 * line height + 1 * line space.
    size_res->y = lines * line_h + (lines - 1) * line_space;
}
