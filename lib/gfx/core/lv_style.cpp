/*
 * Stores each style as an unsorted list of property-value pairs and finds entries by linear scan,
 * so every call costs time proportional to the number of properties the style sets. Setting
 * overwrites a matching entry or appends one, which keeps each property at most once as long as
 * values go in through lv_style_set_prop; removal erases that single entry. The last two functions
 * need no style: they say which properties pass from parent to child and what value applies when
 * nothing sets one.
 */
#include "gfx/core/lv_style.h"

#include <algorithm>

void lv_style_init(lv_style_t* style) { style->props.clear(); }
void lv_style_reset(lv_style_t* style) { style->props.clear(); }

// An existing entry keeps its place in the list; only a property set for the first time grows it.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    for(auto& p : style->props) {
        if(p.first == prop) {
            p.second = value;
            return;
        }
    }
    style->props.emplace_back(prop, value);
}

bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    for(const auto& p : style->props) {
        if(p.first == prop) {
            *value = p.second;
            return true;
        }
    }
    return false;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    // Properties are unique per style when set through lv_style_set_prop, so erasing the first
    // match removes the value completely.
    auto it = std::find_if(style->props.begin(), style->props.end(), [prop](const auto& p) { return p.first == prop; });
    if(it == style->props.end()) return false;
    style->props.erase(it);
    return true;
}

bool lv_style_prop_is_inherited(lv_style_prop_t prop) {
    switch(prop) {
        case LV_STYLE_TEXT_COLOR:
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_TEXT_FONT:
        case LV_STYLE_TEXT_LETTER_SPACE:
        case LV_STYLE_TEXT_LINE_SPACE:
        case LV_STYLE_TEXT_ALIGN:
            return true;
        default:
            return false;
    }
}

lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    lv_style_value_t v{};
    switch(prop) {
        case LV_STYLE_MAX_WIDTH:
        case LV_STYLE_MAX_HEIGHT:
            // LV_COORD_MAX is the largest plain coordinate below the special-value bit, so the
            // default max size is never read as a percentage or content size.
            v.num = LV_COORD_MAX;
            break;
        case LV_STYLE_BG_COLOR:
        case LV_STYLE_IMAGE_RECOLOR:
            v.color = lv_color_white();
            break;
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_IMAGE_OPA:
        case LV_STYLE_OPA:
        case LV_STYLE_BORDER_OPA:
        case LV_STYLE_LINE_OPA:
            v.num = LV_OPA_COVER;
            break;
        case LV_STYLE_LINE_WIDTH:
            v.num = 1;
            break;
        case LV_STYLE_TEXT_ALIGN:
            v.num = LV_TEXT_ALIGN_AUTO;
            break;
        default:
            v.num = 0;  // black colours, transparent backgrounds, no padding
            break;
    }
    return v;
}
