/*
 * Implements the label object class: each label owns a heap copy of its text, measures it for
 * content sizing and draws it in one of five long modes. The scroll modes run an endless custom
 * animation that writes offset_x and invalidates the label. refresh_scroll restarts that animation
 * only when the measured text width, box width or duration differs from the values it was made
 * for. Setters change state and then call update_text, which finishes the layout before measuring.
 * A style change only sets scroll_pending, which the next draw resolves. Dot mode builds a cut
 * copy of the text on every draw.
 */
#include "gfx/label/lv_label.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/core/lv_display.h"
#include "gfx/draw/lv_draw.h"
#include "gfx/font/lv_font.h"
#include "gfx/misc/lv_anim.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

// Every public label function checks the class here, so an object of another class fails the
// check.
lv_label_t* as_label(const lv_obj_t* obj) {
    zova_check(obj != nullptr && lv_obj_has_class(obj, &lv_label_class));
    return reinterpret_cast<lv_label_t*>(const_cast<lv_obj_t*>(obj));
}

bool is_scroll_mode(lv_label_long_mode_t m) { return m == LV_LABEL_LONG_SCROLL || m == LV_LABEL_LONG_SCROLL_CIRCULAR; }

// The scroll modes add EXPAND so that the text is measured and drawn on one line instead of
// wrapping.
lv_text_flag_t text_flag(const lv_label_t* l) {
    lv_text_flag_t f = l->recolor ? LV_TEXT_FLAG_RECOLOR : LV_TEXT_FLAG_NONE;
    if(is_scroll_mode(l->long_mode)) f |= LV_TEXT_FLAG_EXPAND;
    return f;
}

void init_dsc(lv_label_t* l, lv_draw_label_dsc_t* dsc) {
    lv_obj_t* obj = &l->obj;
    lv_draw_label_dsc_init(dsc);
    dsc->text = l->text;
    dsc->font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    dsc->color = lv_obj_get_style_text_color(obj, LV_PART_MAIN);
    dsc->opa = lv_obj_get_style_text_opa(obj, LV_PART_MAIN);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    lv_text_align_t a = lv_obj_get_style_text_align(obj, LV_PART_MAIN);
    // AUTO is drawn left-aligned.
    dsc->align = a == LV_TEXT_ALIGN_AUTO ? LV_TEXT_ALIGN_LEFT : a;
    dsc->flag = text_flag(l);
}

lv_area_t content_area(const lv_obj_t* obj) {
    return {obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN),
            obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN),
            obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN),
            obj->coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN)};
}

// The gap between the end of a circularly scrolling text and its repeated start.
int32_t circular_gap(const lv_font_t* font) { return font != nullptr ? std::max<int32_t>(1, font->line_height) : 1; }

// Called on each animation step; the invalidation makes the moved text redraw.
void offset_exec(lv_anim_t* a, int32_t v) {
    auto* l = static_cast<lv_label_t*>(a->var);
    l->offset_x = v;
    lv_obj_invalidate(&l->obj);
}

// Starts, keeps or stops the scroll animation for the current text, size and mode. A text or
// box that measures 0 wide does not scroll.
void refresh_scroll(lv_label_t* l) {
    lv_obj_t* obj = &l->obj;
    int32_t text_w = 0;
    int32_t box_w = 0;
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    // Both widths stay 0 outside the scroll modes or without a font, and the check further down
    // treats 0 as not scrollable.
    if(is_scroll_mode(l->long_mode) && font != nullptr) {
        text_w = lv_text_get_width_with_flags(l->text, static_cast<uint32_t>(strlen(l->text)), font,
                                              lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN), text_flag(l));
        lv_area_t a = content_area(obj);
        box_w = lv_area_get_width(&a);
    }
    uint32_t duration = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    bool running = lv_anim_custom_get(l, offset_exec) != nullptr;
    // Nothing is running and nothing should run.
    if(!running && !is_scroll_mode(l->long_mode)) {
        l->scroll_pending = false;
        return;
    }
    // Restarting would reset offset_x to 0 and make the text jump, so an animation made for the
    // same widths and duration keeps running.
    if(running && text_w == l->scroll_text_w && box_w == l->scroll_box_w && duration == l->scroll_duration) return;
    l->scroll_pending = false;
    lv_anim_custom_delete(l, offset_exec);
    // The offset is reset before any early return, so a stopped scroll shows the text from its
    // start.
    l->offset_x = 0;
    l->scroll_text_w = text_w;
    l->scroll_box_w = box_w;
    l->scroll_duration = duration;
    lv_obj_invalidate(obj);
    // Text that fits stays still: 80 px of text in a 100 px box gets no animation.
    if(!is_scroll_mode(l->long_mode) || box_w <= 0 || text_w <= 0 || text_w <= box_w) return;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, l);
    lv_anim_set_custom_exec_cb(&a, offset_exec);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    if(l->long_mode == LV_LABEL_LONG_SCROLL) {
        // The text moves until its end meets the box's right edge: 150 px in a 100 px box gives
        // -50, then plays back, with a pause at each end.
        int32_t end = -(text_w - box_w);
        lv_anim_set_values(&a, 0, end);
        // Without a duration style, the time is computed from the default speed over the distance
        // from 0 to end; playback uses the same time.
        uint32_t t = duration > 0 ? duration : lv_anim_speed_to_time(LV_LABEL_DEF_SCROLL_SPEED, 0, end);
        lv_anim_set_duration(&a, t);
        lv_anim_set_playback_duration(&a, t);
        lv_anim_set_playback_delay(&a, LV_LABEL_SCROLL_DELAY);
        lv_anim_set_repeat_delay(&a, LV_LABEL_SCROLL_DELAY);
    } else {
        // The circle moves by the text width plus the gap before repeating from 0. With 150 px of
        // text and a gap of 16 the end is -166, and the second copy drawn at -166 + 150 + 16 = 0
        // sits exactly where the first one starts.
        int32_t end = -(text_w + circular_gap(font));
        lv_anim_set_values(&a, 0, end);
        lv_anim_set_duration(&a, duration > 0 ? duration : lv_anim_speed_to_time(LV_LABEL_DEF_SCROLL_SPEED, 0, end));
    }
    lv_anim_start(&a);
}

void update_text(lv_label_t* l) {
    // The layout is finished first so that content_area reflects the new size before
    // refresh_scroll measures the box.
    lv_obj_mark_layout_as_dirty(&l->obj);
    lv_obj_update_layout(&l->obj);
    refresh_scroll(l);
}

// The text with its last visible line cut so that "..." fits behind it.
std::string dotted_text(lv_label_t* l, const lv_draw_label_dsc_t& dsc, int32_t w, int32_t h) {
    int32_t line_h = lv_font_get_line_height(dsc.font);
    // Counts how many lines fit, at least one: with h 50, line height 16 and line space 2, (50 +
    // 2) / 18 = 2.
    int32_t lines_fit = std::max<int32_t>(1, (h + dsc.line_space) / std::max<int32_t>(1, line_h + dsc.line_space));
    const char* txt = l->text;
    uint32_t pos = 0;
    // Skips every visible line except the last, stopping early if the text ends.
    for(int32_t i = 0; i < lines_fit - 1 && txt[pos] != 0; i++) {
        pos += lv_text_get_next_line(txt + pos, dsc.font, dsc.letter_space, w, dsc.flag);
    }
    uint32_t last_len = lv_text_get_next_line(txt + pos, dsc.font, dsc.letter_space, w, dsc.flag);
    // When the last visible line reaches the end of the string, no dots are needed.
    if(txt[pos + last_len] == 0) return std::string(txt);  // everything fits
    int32_t dots_w = lv_text_get_width("...", 3, dsc.font, dsc.letter_space);
    // Drop whole code points from the end of the last line until the dots fit.
    std::string line(txt + pos, last_len);
    while(!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    while(!line.empty()) {
        int32_t lw = lv_text_get_width_with_flags(line.c_str(), static_cast<uint32_t>(line.size()), dsc.font,
                                                  dsc.letter_space, dsc.flag);
        // One letter space is counted between the line and the dots.
        if(lw + dsc.letter_space + dots_w <= w) break;
        // When the last character is multi-byte, this first removes its trailing continuation
        // bytes (10xxxxxx), and the check below then removes its lead byte (0xC0 and up).
        do {
            line.pop_back();
        } while(!line.empty() && (static_cast<uint8_t>(line.back()) & 0xC0) == 0x80);
        if(!line.empty() && static_cast<uint8_t>(line.back()) >= 0xC0) line.pop_back();
    }
    // Lines before the cut one are kept whole; anything after the last visible line is dropped.
    return std::string(txt, pos) + line + "...";
}

void draw_text(lv_label_t* l, lv_layer_t* layer) {
    // A style change is measured here because the layout is current when drawing.
    if(l->scroll_pending) refresh_scroll(l);
    lv_draw_label_dsc_t dsc;
    init_dsc(l, &dsc);
    // A label with no font or with empty text draws nothing.
    if(dsc.font == nullptr || l->text[0] == 0) return;
    lv_area_t a = content_area(&l->obj);
    lv_area_t clip;
    // A label entirely outside the layer's clip area is skipped; otherwise drawing is limited to
    // the overlap.
    if(!lv_area_intersect(&clip, &a, &layer->clip_area)) return;
    lv_layer_t sub = *layer;
    sub.clip_area = clip;
    int32_t w = lv_area_get_width(&a);
    if(is_scroll_mode(l->long_mode)) {
        // Text wider than the box is drawn from the left so that offsets from 0 to end reveal all
        // of it; text that fits keeps its alignment.
        if(l->scroll_text_w > w && w > 0) dsc.align = LV_TEXT_ALIGN_LEFT;
        dsc.ofs_x = l->offset_x;
        // The area is as wide as the text so that nothing wraps; clipping keeps it in the box.
        lv_area_t wide = a;
        // For a 100 px box and 150 px of text, the draw area is 150 px wide starting at x1.
        wide.x2 = a.x1 + std::max(w, l->scroll_text_w) - 1;
        // Non-left alignment keeps the box as the area so that centre or right alignment is
        // measured within the box.
        if(dsc.align != LV_TEXT_ALIGN_LEFT) wide = a;
        lv_draw_label(&sub, &dsc, &wide);
        // The trailing copy is drawn only once the text has moved; at offset 0 it would start
        // beyond the box.
        if(l->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR && l->offset_x != 0) {
            dsc.ofs_x = l->offset_x + l->scroll_text_w + circular_gap(dsc.font);
            lv_draw_label(&sub, &dsc, &wide);
        }
        return;
    }
    if(l->long_mode == LV_LABEL_LONG_DOT) {
        // shown stays in scope across the draw call, because dsc.text points into it.
        std::string shown = dotted_text(l, dsc, w, lv_area_get_height(&a));
        dsc.text = shown.c_str();
        lv_draw_label(&sub, &dsc, &a);
        return;
    }
    lv_draw_label(&sub, &dsc, &a);
}

void label_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* l = reinterpret_cast<lv_label_t*>(obj);
    // An empty string rather than null lets strcmp and strlen elsewhere always work on a string.
    l->text = zova_strdup("");
    l->long_mode = LV_LABEL_LONG_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void label_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* l = reinterpret_cast<lv_label_t*>(obj);
    // The animation is stopped before the text is freed, so offset_exec never runs for a deleted
    // label.
    lv_anim_custom_delete(l, offset_exec);
    zova_free(l->text);
    l->text = nullptr;
}

void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_event_base(class_p, e);
    lv_obj_t* obj = lv_event_get_current_target(e);
    auto* l = reinterpret_cast<lv_label_t*>(obj);
    switch(e->code) {
        case LV_EVENT_DRAW_MAIN:
            draw_text(l, lv_event_get_layer(e));
            break;
        case LV_EVENT_GET_SELF_SIZE: {
            auto* size = static_cast<lv_point_t*>(e->param);
            const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
            if(font == nullptr) {
                *size = {0, 0};
                break;
            }
            lv_text_flag_t flag = text_flag(l);
            // The incoming x is the width limit; LV_COORD_MAX means no limit, so lines are not
            // wrapped.
            int32_t max_w = size->x;
            if(max_w == LV_COORD_MAX) flag |= LV_TEXT_FLAG_EXPAND;
            lv_text_get_size(size, l->text, font, lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                             lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), max_w, flag);
            break;
        }
        case LV_EVENT_SIZE_CHANGED:
        case LV_EVENT_STYLE_CHANGED:
            // A size change comes from a finished layout; a style change is measured when the
            // label is drawn next, when its layout is current.
            if(!obj->being_deleted && l->text != nullptr) {
                if(e->code == LV_EVENT_SIZE_CHANGED) {
                    refresh_scroll(l);
                } else {
                    l->scroll_pending = true;
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace

const lv_obj_class_t lv_label_class = {
    &lv_obj_class, label_constructor, label_destructor, label_event, LV_SIZE_CONTENT, LV_SIZE_CONTENT,
    sizeof(lv_label_t), "lv_label", nullptr,
};

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_label_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    lv_label_t* l = as_label(obj);
    if(text != nullptr) {
        // An unchanged text does no work and leaves a running scroll where it is.
        if(strcmp(text, l->text) == 0) return;
        char* copy = zova_strdup(text);
        // Copying before freeing keeps a text that points into the label's own buffer, such as
        // lv_label_get_text(obj) + 1, readable while it is copied.
        zova_free(l->text);
        l->text = copy;
    }
    update_text(l);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
    zova_check(fmt != nullptr);
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy because vsnprintf consumes the va_list; a negative result
    // leaves an empty string of one terminator byte.
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    lv_label_set_text(obj, text.c_str());
}

const char* lv_label_get_text(const lv_obj_t* obj) { return as_label(obj)->text; }

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode) {
    lv_label_t* l = as_label(obj);
    // Modes are 0..4.
    zova_check(mode <= LV_LABEL_LONG_CLIP);
    if(l->long_mode == mode) return;
    l->long_mode = mode;
    // -1 can never match a measured width, so refresh_scroll restarts any running animation for
    // the new mode, for example when switching from back-and-forth to circular with unchanged
    // widths.
    l->scroll_text_w = -1;
    update_text(l);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) { return as_label(obj)->long_mode; }

void lv_label_set_recolor(lv_obj_t* obj, bool en) {
    lv_label_t* l = as_label(obj);
    if(l->recolor == en) return;
    l->recolor = en;
    update_text(l);
}

int32_t lv_label_get_scroll_offset(const lv_obj_t* obj) { return as_label(obj)->offset_x; }

// Text that fits its box, or a label not in a scroll mode, has no animation and reports false.
bool lv_label_is_scrolling(const lv_obj_t* obj) {
    return lv_anim_custom_get(as_label(obj), offset_exec) != nullptr;
}
