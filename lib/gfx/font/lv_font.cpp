#include "gfx/font/lv_font.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "zova/core/check.h"

namespace {

// Index of `code_point` in the font's table, or -1.
int64_t font_find(const lv_font_t* font, uint32_t code_point) {
    const uint32_t* begin = font->code_points;
    const uint32_t* end = begin + font->glyph_count;
    const uint32_t* it = std::lower_bound(begin, end, code_point);
    if(it == end || *it != code_point) return -1;
    return it - begin;
}

// The placeholder's box: as tall as the capitals (the 'H' if the font has one), three fifths as
// wide, at least 3x3 so that it stays hollow, one blank column after it.
lv_font_glyph_dsc_t font_placeholder_dsc(const lv_font_t* font) {
    int64_t h_index = font_find(font, 'H');
    int32_t height = h_index >= 0 ? font->glyphs[h_index].box_h
                                  : font->line_height - font->base_line;
    height = std::clamp(height, 3, 255);
    int32_t width = std::max(3, (height * 3 + 4) / 5);
    lv_font_glyph_dsc_t dsc{};
    dsc.bitmap_index = 0;
    dsc.adv_w = static_cast<uint16_t>(width + 1);
    dsc.box_w = static_cast<uint8_t>(width);
    dsc.box_h = static_cast<uint8_t>(height);
    dsc.ofs_x = 0;
    dsc.ofs_y = 0;
    return dsc;
}

// Placeholder bitmaps by shape (width, height, bpp), built on first use and kept for the
// program's life, so callers may hold the pointer as long as they hold the font. Never destroyed,
// so a renderer still running while the process exits reads valid memory.
struct PlaceholderCache {
    std::mutex mutex;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> bitmaps;
};

PlaceholderCache& placeholder_cache() {
    static PlaceholderCache* cache = new PlaceholderCache();
    return *cache;
}

const uint8_t* font_placeholder_bitmap(const lv_font_t* font) {
    lv_font_glyph_dsc_t dsc = font_placeholder_dsc(font);
    uint32_t bpp = font->bpp;
    auto key = std::make_tuple(uint32_t{dsc.box_w}, uint32_t{dsc.box_h}, bpp);
    PlaceholderCache& cache = placeholder_cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.bitmaps.find(key);
    if(found != cache.bitmaps.end()) return found->second.data();

    uint32_t bits = uint32_t{dsc.box_w} * dsc.box_h * bpp;
    std::vector<uint8_t> bitmap((bits + 7) / 8, 0);
    uint32_t full = (1u << bpp) - 1;
    for(uint32_t y = 0; y < dsc.box_h; y++) {
        for(uint32_t x = 0; x < dsc.box_w; x++) {
            bool edge = x == 0 || y == 0 || x + 1 == dsc.box_w || y + 1 == dsc.box_h;
            if(!edge) continue;
            uint32_t bit = (y * dsc.box_w + x) * bpp;
            bitmap[bit / 8] |= static_cast<uint8_t>(full << (8 - bpp - bit % 8));
        }
    }
    return cache.bitmaps.emplace(key, std::move(bitmap)).first->second.data();
}

void font_check(const lv_font_t* font) {
    zova_check(font != nullptr);
    zova_check(font->bpp == 1 || font->bpp == 2 || font->bpp == 4 || font->bpp == 8);
}

}  // namespace

bool lv_font_get_glyph_dsc(const lv_font_t* font, uint32_t code_point, lv_font_glyph_dsc_t* dsc) {
    font_check(font);
    zova_check(dsc != nullptr);
    int64_t index = font_find(font, code_point);
    if(index < 0) {
        *dsc = font_placeholder_dsc(font);
        return false;
    }
    *dsc = font->glyphs[index];
    return true;
}

const uint8_t* lv_font_get_glyph_bitmap(const lv_font_t* font, uint32_t code_point) {
    font_check(font);
    int64_t index = font_find(font, code_point);
    if(index < 0) return font_placeholder_bitmap(font);
    return font->bitmap + font->glyphs[index].bitmap_index;
}

uint8_t lv_font_get_glyph_pixel(const lv_font_t* font, const lv_font_glyph_dsc_t* dsc,
                                const uint8_t* bitmap, uint32_t x, uint32_t y) {
    font_check(font);
    zova_check(dsc != nullptr && bitmap != nullptr);
    zova_check(x < dsc->box_w && y < dsc->box_h);
    uint32_t bpp = font->bpp;
    uint32_t bit = (y * dsc->box_w + x) * bpp;
    uint32_t full = (1u << bpp) - 1;
    uint32_t value = (bitmap[bit / 8] >> (8 - bpp - bit % 8)) & full;
    return static_cast<uint8_t>(value * 255 / full);
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t code_point) {
    lv_font_glyph_dsc_t dsc;
    lv_font_get_glyph_dsc(font, code_point, &dsc);
    return dsc.adv_w;
}
