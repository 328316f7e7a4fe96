// Styles: sets of property values. An object takes styles for a selector (a part of the
// object plus the states in which they apply); local styles set on the object itself win over
// added ones, and among the styles that match the object's current state the one written for
// the most specific (highest) state wins. Text properties inherit from the parent.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "gfx/core/lv_types.h"

// Only a pointer to a font is stored, so this declaration is enough for the text_font property.
struct lv_font_t;

// A selector packs a part in bits 16..23 and a state in bits 0..15; for example LV_PART_INDICATOR
// | LV_STATE_PRESSED is 0x020020.
typedef uint32_t lv_style_selector_t;
typedef uint32_t lv_part_t;
typedef uint16_t lv_state_t;

// Parts (bits 16..23 of a selector).
inline constexpr lv_part_t LV_PART_MAIN = 0x000000;
inline constexpr lv_part_t LV_PART_SCROLLBAR = 0x010000;
inline constexpr lv_part_t LV_PART_INDICATOR = 0x020000;
inline constexpr lv_part_t LV_PART_KNOB = 0x030000;
inline constexpr lv_part_t LV_PART_SELECTED = 0x040000;
inline constexpr lv_part_t LV_PART_ITEMS = 0x050000;
inline constexpr lv_part_t LV_PART_CURSOR = 0x060000;
inline constexpr lv_part_t LV_PART_CUSTOM_FIRST = 0x080000;
inline constexpr lv_part_t LV_PART_ANY = 0x0F0000;

// States (bits 0..15 of a selector).
inline constexpr lv_state_t LV_STATE_DEFAULT = 0x0000;
inline constexpr lv_state_t LV_STATE_CHECKED = 0x0001;
inline constexpr lv_state_t LV_STATE_FOCUSED = 0x0002;
inline constexpr lv_state_t LV_STATE_FOCUS_KEY = 0x0004;
inline constexpr lv_state_t LV_STATE_EDITED = 0x0008;
inline constexpr lv_state_t LV_STATE_HOVERED = 0x0010;
inline constexpr lv_state_t LV_STATE_PRESSED = 0x0020;
inline constexpr lv_state_t LV_STATE_SCROLLED = 0x0040;
inline constexpr lv_state_t LV_STATE_DISABLED = 0x0080;
// Bits 8..11 are unassigned; the four user states take the top four bits.
inline constexpr lv_state_t LV_STATE_USER_1 = 0x1000;
inline constexpr lv_state_t LV_STATE_USER_2 = 0x2000;
inline constexpr lv_state_t LV_STATE_USER_3 = 0x4000;
inline constexpr lv_state_t LV_STATE_USER_4 = 0x8000;
inline constexpr lv_state_t LV_STATE_ANY = 0xFFFF;


// Masks bits 16..23 and keeps them in place, so the result compares directly with the LV_PART_
// constants: 0x020020 gives 0x020000.
inline constexpr lv_part_t lv_selector_part(lv_style_selector_t s) { return s & 0xFF0000u; }
// Keeps the low 16 bits; 0x020020 gives 0x0020, which is LV_STATE_PRESSED.
inline constexpr lv_state_t lv_selector_state(lv_style_selector_t s) { return static_cast<lv_state_t>(s & 0xFFFFu); }

// LV_LAYOUT_NONE is 0, which is also what lv_style_prop_get_default returns for an unset layout.
enum lv_layout_t : uint8_t { LV_LAYOUT_NONE = 0, LV_LAYOUT_FLEX = 1 };

enum lv_flex_align_t : uint8_t {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END = 1,
    LV_FLEX_ALIGN_CENTER = 2,
    LV_FLEX_ALIGN_SPACE_EVENLY = 3,
    LV_FLEX_ALIGN_SPACE_AROUND = 4,
    LV_FLEX_ALIGN_SPACE_BETWEEN = 5,
};

// Flow bits: bit 0 column, bit 2 wrap, bit 3 reverse; bit 1 is not used, and each lv_flex_flow_t
// value is an OR of these.
enum : uint8_t { LV_FLEX_COLUMN = 1 << 0, LV_FLEX_WRAP = 1 << 2, LV_FLEX_REVERSE = 1 << 3 };
enum lv_flex_flow_t : uint8_t {
    LV_FLEX_FLOW_ROW = 0,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_REVERSE,
    // Wrap 4 plus reverse 8 gives 12.
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_COLUMN | LV_FLEX_REVERSE,
    // All three flags: 1 | 4 | 8 gives 13.
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
};

// The properties. The X-macro lists name, property id, value type and which union member holds
// it; one table drives the setters, getters and defaults.
#define LV_STYLE_PROPS(F)                                        \
    F(width, WIDTH, int32_t, num)                                \
    F(min_width, MIN_WIDTH, int32_t, num)                        \
    F(max_width, MAX_WIDTH, int32_t, num)                        \
    F(height, HEIGHT, int32_t, num)                              \
    F(min_height, MIN_HEIGHT, int32_t, num)                      \
    F(max_height, MAX_HEIGHT, int32_t, num)                      \
    F(x, X, int32_t, num)                                        \
    F(y, Y, int32_t, num)                                        \
    F(align, ALIGN, lv_align_t, num)                             \
    F(translate_x, TRANSLATE_X, int32_t, num)                    \
    F(translate_y, TRANSLATE_Y, int32_t, num)                    \
    F(pad_top, PAD_TOP, int32_t, num)                            \
    F(pad_bottom, PAD_BOTTOM, int32_t, num)                      \
    F(pad_left, PAD_LEFT, int32_t, num)                          \
    F(pad_right, PAD_RIGHT, int32_t, num)                        \
    F(pad_row, PAD_ROW, int32_t, num)                            \
    F(pad_column, PAD_COLUMN, int32_t, num)                      \
    F(margin_top, MARGIN_TOP, int32_t, num)                      \
    F(margin_bottom, MARGIN_BOTTOM, int32_t, num)                \
    F(margin_left, MARGIN_LEFT, int32_t, num)                    \
    F(margin_right, MARGIN_RIGHT, int32_t, num)                  \
    F(radius, RADIUS, int32_t, num)                              \
    F(bg_color, BG_COLOR, lv_color_t, color)                     \
    F(bg_opa, BG_OPA, lv_opa_t, num)                             \
    F(bg_grad_color, BG_GRAD_COLOR, lv_color_t, color)           \
    F(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, num)              \
    F(border_color, BORDER_COLOR, lv_color_t, color)             \
    F(border_opa, BORDER_OPA, lv_opa_t, num)                     \
    F(border_width, BORDER_WIDTH, int32_t, num)                  \
    F(text_color, TEXT_COLOR, lv_color_t, color)                 \
    F(text_opa, TEXT_OPA, lv_opa_t, num)                         \
    F(text_font, TEXT_FONT, const lv_font_t*, ptr)               \
    F(text_letter_space, TEXT_LETTER_SPACE, int32_t, num)        \
    F(text_line_space, TEXT_LINE_SPACE, int32_t, num)            \
    F(text_align, TEXT_ALIGN, lv_text_align_t, num)              \
    F(image_opa, IMAGE_OPA, lv_opa_t, num)                       \
    F(image_recolor, IMAGE_RECOLOR, lv_color_t, color)           \
    F(image_recolor_opa, IMAGE_RECOLOR_OPA, lv_opa_t, num)       \
    F(line_color, LINE_COLOR, lv_color_t, color)                 \
    F(line_width, LINE_WIDTH, int32_t, num)                      \
    F(line_opa, LINE_OPA, lv_opa_t, num)                         \
    F(opa, OPA, lv_opa_t, num)                                   \
    F(blend_mode, BLEND_MODE, lv_blend_mode_t, num)              \
    F(anim_duration, ANIM_DURATION, uint32_t, num)               \
    F(layout, LAYOUT, lv_layout_t, num)                          \
    F(flex_flow, FLEX_FLOW, lv_flex_flow_t, num)                 \
    F(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, num)    \
    F(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, num)  \
    F(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, num)  \
    F(flex_grow, FLEX_GROW, uint8_t, num)

// One id per X-macro entry, in table order after LV_STYLE_PROP_INV: LV_STYLE_WIDTH is 1 and, with
// 50 entries, LV_STYLE_PROP_COUNT is 51, so every id fits the uint8_t base.
enum lv_style_prop_t : uint8_t {
    // Id 0 matches no table entry.
    LV_STYLE_PROP_INV = 0,
#define LV_STYLE_PROP_ENUM(name, ID, type, member) LV_STYLE_##ID,
    LV_STYLE_PROPS(LV_STYLE_PROP_ENUM)
#undef LV_STYLE_PROP_ENUM
    LV_STYLE_PROP_COUNT,
};

// One slot holds any property: integers, enums and opacities in num, fonts in ptr, colours in
// color; the last column of the property table says which member a property uses.
union lv_style_value_t {
    int32_t num;
    const void* ptr;
    lv_color_t color;
};

// A style: a small list of property values. Declare it, lv_style_init it, set values; keep it
// alive while objects use it.
struct lv_style_t {
    // Pairs stay in the order their properties were first set; the vector owns its storage, so
    // copying a style copies its values.
    std::vector<std::pair<lv_style_prop_t, lv_style_value_t>> props;
};

// Empties the value list exactly as lv_style_reset does.
void lv_style_init(lv_style_t* style);
// Removes every value.
void lv_style_reset(lv_style_t* style);
// Overwrites the value of prop if the style already sets it, else appends a new pair; the value
// should use the union member the property table names for prop, since the typed getters read that
// member.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
// False when the style does not set `prop`.
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
// True when prop was set and its pair has been erased; false with no change otherwise.
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
// True for the text properties, which children take from their parent when unset.
bool lv_style_prop_is_inherited(lv_style_prop_t prop);
// The value of a property that no style sets (size defaults come from the object's class).
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);

// Conversions between property types and the value union.
inline lv_style_value_t lv_style_value_make(lv_color_t c) {
    lv_style_value_t v{};
    v.color = c;
    return v;
}
// Font pointers go into ptr as const void*; lv_style_value_get<const lv_font_t*> casts them back.
inline lv_style_value_t lv_style_value_make(const lv_font_t* p) {
    lv_style_value_t v{};
    v.ptr = p;
    return v;
}
// Every other type, such as int32_t, uint8_t, lv_opa_t or the enums, goes through num; the colour
// and font overloads above win for their exact types because a non-template overload is preferred
// over a template when both match equally.
template <class T>
inline lv_style_value_t lv_style_value_make(T n) {
    lv_style_value_t v{};
    // Narrow unsigned values such as an lv_opa_t of 255 become 255 here and read back unchanged
    // through the static_cast in lv_style_value_get.
    v.num = static_cast<int32_t>(n);
    return v;
}
// Picks the union member at compile time from T, mirroring the choice lv_style_value_make makes
// for the same type.
template <class T>
inline T lv_style_value_get(lv_style_value_t v) {
    if constexpr(std::is_same_v<T, lv_color_t>) {
        return v.color;
    } else if constexpr(std::is_pointer_v<T>) {
        return static_cast<T>(v.ptr);
    } else {
        return static_cast<T>(v.num);
    }
}

// lv_style_set_<name>(style, value) for every property.
#define LV_STYLE_SETTER_DECL(name, ID, type, member)                  \
    inline void lv_style_set_##name(lv_style_t* style, type value) {    \
        lv_style_set_prop(style, LV_STYLE_##ID, lv_style_value_make(value)); \
    }
// Expands to one inline setter per table entry taking that entry's value type, for example
// lv_style_set_bg_opa(style, lv_opa_t), which stores into num.
LV_STYLE_PROPS(LV_STYLE_SETTER_DECL)
#undef LV_STYLE_SETTER_DECL

inline void lv_style_set_pad_all(lv_style_t* s, int32_t v) {
    // Four separate entries are stored, so a later lv_style_set_pad_left changes only the left
    // side.
    lv_style_set_pad_left(s, v);
    lv_style_set_pad_right(s, v);
    lv_style_set_pad_top(s, v);
    lv_style_set_pad_bottom(s, v);
}
inline void lv_style_set_pad_hor(lv_style_t* s, int32_t v) {
    lv_style_set_pad_left(s, v);
    lv_style_set_pad_right(s, v);
}
inline void lv_style_set_pad_ver(lv_style_t* s, int32_t v) {
    lv_style_set_pad_top(s, v);
    lv_style_set_pad_bottom(s, v);
}
inline void lv_style_set_pad_gap(lv_style_t* s, int32_t v) {
    lv_style_set_pad_row(s, v);
    lv_style_set_pad_column(s, v);
}
inline void lv_style_set_margin_all(lv_style_t* s, int32_t v) {
    lv_style_set_margin_left(s, v);
    lv_style_set_margin_right(s, v);
    lv_style_set_margin_top(s, v);
    lv_style_set_margin_bottom(s, v);
}
// Both sizes are ordinary coordinates, so LV_PCT(50) or LV_SIZE_CONTENT pass through unchanged as
// their special int32_t codes.
inline void lv_style_set_size(lv_style_t* s, int32_t w, int32_t h) {
    lv_style_set_width(s, w);
    lv_style_set_height(s, h);
}
