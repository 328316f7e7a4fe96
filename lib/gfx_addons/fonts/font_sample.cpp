/*
 * Renders a single line of text into a coverage grid, and turns that grid into text art. The
 * render makes two passes over the same string. The first pass decodes each code point and adds up
 * the glyph widths to size a zero-filled grid that is one line high. The second pass decodes the
 * string again, places each glyph's box relative to a pen and the baseline, clips it to the grid
 * and advances the pen by the glyph's advance. font_sample_to_text reads the finished grid row by
 * row.
 */
#include "gfx_addons/fonts/font_sample.h"

#include <cstring>

namespace {

// Decodes one code point at `*p` and moves past it; a malformed sequence yields 0xFFFD.
uint32_t utf8_next(const char** p) {
    const auto* s = reinterpret_cast<const unsigned char*>(*p);
    uint32_t lead = s[0];
    // Counts the continuation bytes from the lead byte's high bits: 0xC3 (110xxxxx) gives 1, 0xE2
    // (1110xxxx) gives 2 and 0xF0 (11110xxx) gives 3. A stray continuation byte (10xxxxxx) or a
    // byte of 0xF8 or more gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if(extra < 0) {
        *p += 1;
        return 0xFFFD;
    }
    // Keeps only the payload bits of the lead byte: the mask is 0x1F for one continuation byte,
    // 0x0F for two and 0x07 for three. For example, 0xE2 & 0x0F = 2.
    uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for(int i = 1; i <= extra; i++) {
        // A byte that is not a continuation byte stops the decode, and that includes the
        // terminating 0. Advancing by only i leaves *p on that byte, so the caller's loop decodes
        // it next or stops on the terminator instead of reading past it.
        if((s[i] & 0xC0) != 0x80) {
            *p += i;
            return 0xFFFD;
        }
        code = (code << 6) | (s[i] & 0x3F);
    }
    *p += extra + 1;
    return code;
}

}  // namespace

FontSample font_sample_render(const lv_font_t* font, const char* text) {
    FontSample sample;
    sample.height = font->line_height;
    for(const char* p = text; *p;) sample.width += lv_font_get_glyph_width(font, utf8_next(&p));
    sample.coverage.assign(size_t{sample.width} * sample.height, 0);

    int32_t baseline = font->line_height - font->base_line;  // rows from the top to the baseline
    int32_t pen = 0;
    for(const char* p = text; *p;) {
        uint32_t code = utf8_next(&p);
        lv_font_glyph_dsc_t dsc;
        lv_font_get_glyph_dsc(font, code, &dsc);
        const uint8_t* bitmap = lv_font_get_glyph_bitmap(font, code);
        // Row of the glyph box's top edge, counted from the grid's top. For example, with
        // line_height 8 and base_line 1 the baseline is row 7, so a box with box_h 6 and ofs_y 0
        // starts at row 1.
        int32_t top = baseline - (dsc.ofs_y + dsc.box_h);
        for(uint32_t y = 0; y < dsc.box_h; y++) {
            for(uint32_t x = 0; x < dsc.box_w; x++) {
                int32_t px = pen + dsc.ofs_x + static_cast<int32_t>(x);
                int32_t py = top + static_cast<int32_t>(y);
                // Pixels that fall left of x 0, above the line box or past the summed width are
                // dropped rather than written out of bounds.
                if(px < 0 || py < 0 || px >= static_cast<int32_t>(sample.width) ||
                   py >= static_cast<int32_t>(sample.height)) {
                    continue;
                }
                uint8_t value = lv_font_get_glyph_pixel(font, &dsc, bitmap, x, y);
                uint8_t& cell = sample.coverage[size_t(py) * sample.width + size_t(px)];
                // Keeping the larger value means a glyph that overlaps its neighbour never erases
                // pixels the neighbour already drew.
                if(value > cell) cell = value;
            }
        }
        pen += dsc.adv_w;
    }
    return sample;
}

std::string font_sample_to_text(const FontSample& sample) {
    std::string text;
    for(uint32_t y = 0; y < sample.height; y++) {
        for(uint32_t x = 0; x < sample.width; x++) {
            text += sample.coverage[size_t{y} * sample.width + x] >= 128 ? '#' : '.';
        }
        text += '\n';
    }
    return text;
}
