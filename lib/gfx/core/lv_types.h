// Basic value types of the renderer: colours, opacity, coordinates, areas and the small
// enumerations shared by objects, styles and drawing.
#pragma once

#include <cstdint>

// ---- Opacity ------------------------------------------------------------------------------

typedef uint8_t lv_opa_t;
enum : uint8_t {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
// Below this an element is not drawn at all; at or above LV_OPA_MAX it covers.
inline constexpr lv_opa_t LV_OPA_MIN = 2;
inline constexpr lv_opa_t LV_OPA_MAX = 253;

// x / 255 for 0 <= x <= 255 * 255, exact when x is a product of two bytes plus rounding.
inline constexpr uint32_t lv_udiv255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Multiplies two opacities: 255 is neutral.
inline constexpr lv_opa_t lv_opa_mix(lv_opa_t a, lv_opa_t b) {
    if(a >= LV_OPA_MAX) return b;
    if(b >= LV_OPA_MAX) return a;
    return static_cast<lv_opa_t>(lv_udiv255(static_cast<uint32_t>(a) * b));
}

// ---- Colours ------------------------------------------------------------------------------

// A colour as stored in RGB888 memory: blue, green, red.
struct lv_color_t {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};
static_assert(sizeof(lv_color_t) == 3);

// Colour with alpha as stored in ARGB8888 memory.
struct lv_color32_t {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
};

inline constexpr lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r}; }
// 0xRRGGBB.
inline constexpr lv_color_t lv_color_hex(uint32_t c) {
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}
inline constexpr lv_color_t lv_color_white() { return {0xFF, 0xFF, 0xFF}; }
inline constexpr lv_color_t lv_color_black() { return {0, 0, 0}; }
inline constexpr uint32_t lv_color_to_u32(lv_color_t c) {
    return 0xFF000000u | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}
inline constexpr bool lv_color_eq(lv_color_t a, lv_color_t b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// `mix` of c1 and 255 - mix of c2 (mix 255: c1, mix 0: c2), rounded.
inline constexpr lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    auto ch = [mix](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(lv_udiv255(uint32_t(a) * mix + uint32_t(b) * (255u - mix) + 127u));
    };
    return {ch(c1.blue, c2.blue), ch(c1.green, c2.green), ch(c1.red, c2.red)};
}
// Towards black by lvl / 255.
inline constexpr lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_black(), c, lvl);
}
// Towards white by lvl / 255.
inline constexpr lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_white(), c, lvl);
}
// Luminance 0..255 (grey values map to themselves).
inline constexpr uint8_t lv_color_luminance(lv_color_t c) {
    return static_cast<uint8_t>((uint32_t(c.red) * 77u + uint32_t(c.green) * 151u + uint32_t(c.blue) * 28u) >> 8);
}

// ---- Coordinates --------------------------------------------------------------------------

// Coordinates are int32_t. Values with the "special" bit carry a percentage or the
// content-size marker instead of pixels.
inline constexpr int32_t LV_COORD_TYPE_SHIFT = 29;
inline constexpr int32_t LV_COORD_TYPE_SPEC = 1 << LV_COORD_TYPE_SHIFT;
inline constexpr int32_t LV_COORD_MAX = (1 << LV_COORD_TYPE_SHIFT) - 1;
inline constexpr int32_t LV_COORD_MIN = -LV_COORD_MAX;
inline constexpr bool LV_COORD_IS_SPEC(int32_t x) { return (x & LV_COORD_TYPE_SPEC) != 0 && x > 0; }
// x percent of the parent's content size (x may be negative).
inline constexpr int32_t LV_PCT(int32_t x) { return LV_COORD_TYPE_SPEC | (x < 0 ? 1000 - x : x); }
inline constexpr int32_t LV_SIZE_CONTENT = LV_COORD_TYPE_SPEC | 2001;
inline constexpr bool LV_COORD_IS_PCT(int32_t x) {
    return LV_COORD_IS_SPEC(x) && (x & ~LV_COORD_TYPE_SPEC) <= 2000;
}
inline constexpr int32_t LV_COORD_GET_PCT(int32_t x) {
    int32_t v = x & ~LV_COORD_TYPE_SPEC;
    return v > 1000 ? 1000 - v : v;
}

struct lv_point_t {
    int32_t x;
    int32_t y;
};

// An inclusive rectangle.
struct lv_area_t {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

inline void lv_area_set(lv_area_t* a, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { *a = {x1, y1, x2, y2}; }
inline int32_t lv_area_get_width(const lv_area_t* a) { return a->x2 - a->x1 + 1; }
inline int32_t lv_area_get_height(const lv_area_t* a) { return a->y2 - a->y1 + 1; }
// The common part of a1 and a2 into res; false when they do not overlap.
bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
inline bool lv_area_is_point_on(const lv_area_t* a, const lv_point_t* p) {
    return p->x >= a->x1 && p->x <= a->x2 && p->y >= a->y1 && p->y <= a->y2;
}

// ---- Shared enumerations --------------------------------------------------------------------

enum lv_result_t : uint8_t { LV_RESULT_INVALID = 0, LV_RESULT_OK = 1 };

enum lv_anim_enable_t : uint8_t { LV_ANIM_OFF = 0, LV_ANIM_ON = 1 };

enum lv_align_t : uint8_t {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
};

enum lv_text_align_t : uint8_t {
    LV_TEXT_ALIGN_AUTO = 0,
    LV_TEXT_ALIGN_LEFT = 1,
    LV_TEXT_ALIGN_CENTER = 2,
    LV_TEXT_ALIGN_RIGHT = 3,
};

enum lv_blend_mode_t : uint8_t {
    LV_BLEND_MODE_NORMAL = 0,
    LV_BLEND_MODE_ADDITIVE = 1,
    LV_BLEND_MODE_SUBTRACTIVE = 2,
    LV_BLEND_MODE_MULTIPLY = 3,
    LV_BLEND_MODE_DIFFERENCE = 4,
};

enum lv_grad_dir_t : uint8_t {
    LV_GRAD_DIR_NONE = 0,
    LV_GRAD_DIR_VER = 1,
    LV_GRAD_DIR_HOR = 2,
};

// Anything but a shape: nothing to draw on that side (radius clipped to half the short side).
inline constexpr int32_t LV_RADIUS_CIRCLE = 0x7FFF;
