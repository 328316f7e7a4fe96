// Geometry: sizes, alignment, the flex layout and scrolling.
#include <algorithm>
#include <tuple>
#include <vector>

#include "gfx/core/lv_display.h"
#include "gfx/core/lv_obj.h"
#include "gfx/misc/lv_anim.h"
#include "zova/core/check.h"

namespace {

// Lays out objects in two passes. size_obj resolves each object's width and height from its styles
// (percentages of the parent's content box, content-sized measurement, min/max clamps) and then
// recursively places its children, either with the flex placer or by their align style, into
// rel_x/rel_y. update_coords then turns those relative positions into absolute coords, subtracting
// each parent's scroll offset. The public getters call lv_obj_update_layout first so they read
// current values. Scrolling keeps scroll_x/scroll_y per object, can bound moves by the content
// extent, and either animates through lv_anim callbacks or jumps at once, sending begin, scroll
// and end events.
constexpr int32_t kUnknown = -1;  // an available size not known yet (parent sized by content)

// Turns a style coordinate into pixels: a percentage takes that share of avail (50% of 300 gives
// 150) and becomes 0 while avail is kUnknown; every other special value gives 0, so callers test
// for LV_SIZE_CONTENT before relying on the result.
int32_t resolve(int32_t coord, int32_t avail) {
    if(LV_COORD_IS_PCT(coord)) return avail == kUnknown ? 0 : avail * LV_COORD_GET_PCT(coord) / 100;
    if(LV_COORD_IS_SPEC(coord)) return 0;
    return coord;
}

struct Pads {
    int32_t l, r, t, b;
};

Pads pads_of(const lv_obj_t* obj) {
    return {lv_obj_get_style_pad_left(obj, LV_PART_MAIN), lv_obj_get_style_pad_right(obj, LV_PART_MAIN),
            lv_obj_get_style_pad_top(obj, LV_PART_MAIN), lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN)};
}

bool is_flex(const lv_obj_t* obj) { return lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX; }

// Children that take part in flex placement; hidden, layout-ignoring and floating children are
// skipped by flex and are placed by their align style in layout_children instead.
bool in_flow(const lv_obj_t* child) {
    return !lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING);
}

struct Margins {
    int32_t l, r, t, b;
};

Margins margins_of(const lv_obj_t* obj) {
    return {lv_obj_get_style_margin_left(obj, LV_PART_MAIN), lv_obj_get_style_margin_right(obj, LV_PART_MAIN),
            lv_obj_get_style_margin_top(obj, LV_PART_MAIN), lv_obj_get_style_margin_bottom(obj, LV_PART_MAIN)};
}

// Declared ahead because size_obj, content_size, layout_children and flex_place call each other
// recursively down the tree.
void size_obj(lv_obj_t* obj, int32_t pw, int32_t ph, int32_t force_w, int32_t force_h);

// ---- Flex ------------------------------------------------------------------------------------

struct FlexItem {
    lv_obj_t* obj;
    int32_t main;   // size along the main axis, margins included
    int32_t cross;  // across, margins included
};

struct FlexTrack {
    // Index into Flex::items of the track's first item; a track's items are always contiguous.
    size_t first;
    size_t count;
    int32_t main;   // items and gaps
    // Largest cross size among the track's items, margins included.
    int32_t cross;
};

struct Flex {
    // True when the main axis is horizontal; gaps and item sizes are swapped by this flag.
    bool row;
    bool wrap;
    bool reverse;
    int32_t gap_main;
    int32_t gap_cross;
    std::vector<FlexItem> items;
    std::vector<FlexTrack> tracks;
};

// Measures the margin box of an already sized child along both axes; a 40x20 child with margins of
// 2 on every side gives main 44 and cross 24 in a row.
FlexItem measure_item(lv_obj_t* c, bool row) {
    Margins m = margins_of(c);
    int32_t mw = c->w + m.l + m.r;
    int32_t mh = c->h + m.t + m.b;
    return {c, row ? mw : mh, row ? mh : mw};
}

// Splits the in-flow children into tracks. Reversal happens before measuring, so a reversed flow
// also breaks tracks in reversed order.
Flex flex_collect(lv_obj_t* obj, int32_t main_avail) {
    Flex f{};
    auto flow = static_cast<uint8_t>(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN));
    f.row = (flow & LV_FLEX_COLUMN) == 0;
    f.wrap = (flow & LV_FLEX_WRAP) != 0;
    f.reverse = (flow & LV_FLEX_REVERSE) != 0;
    int32_t pad_row = lv_obj_get_style_pad_row(obj, LV_PART_MAIN);
    int32_t pad_col = lv_obj_get_style_pad_column(obj, LV_PART_MAIN);
    f.gap_main = f.row ? pad_col : pad_row;
    f.gap_cross = f.row ? pad_row : pad_col;
    std::vector<lv_obj_t*> kids;
    for(lv_obj_t* c : obj->children) {
        if(in_flow(c)) kids.push_back(c);
    }
    if(f.reverse) std::reverse(kids.begin(), kids.end());
    for(lv_obj_t* c : kids) f.items.push_back(measure_item(c, f.row));
    FlexTrack t{0, 0, 0, 0};
    for(size_t i = 0; i < f.items.size(); i++) {
        const FlexItem& it = f.items[i];
        // The track length if this item joins it: track main 100, gap 10 and item 30 give 140.
        int32_t needed = t.count == 0 ? it.main : t.main + f.gap_main + it.main;
        // A new track starts only when the current one is non-empty, so an item wider than
        // main_avail still sits alone on a track. Size-based wrapping is off while main_avail is
        // kUnknown, for a content-sized parent; the new-track flag still breaks.
        bool new_track = t.count > 0 && ((f.wrap && main_avail != kUnknown && needed > main_avail) ||
                                         lv_obj_has_flag(it.obj, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK));
        if(new_track) {
            f.tracks.push_back(t);
            t = {i, 0, 0, 0};
            needed = it.main;
        }
        t.main = needed;
        t.cross = std::max(t.cross, it.cross);
        t.count++;
    }
    // With no in-flow children no track is pushed, so callers see an empty track list.
    if(t.count > 0) f.tracks.push_back(t);
    return f;
}

// Content size of a flex container: the longest track along the main axis, and the summed track
// cross sizes plus gaps across; tracks of cross 20 and 30 with a gap of 5 give 55. The result is
// swapped back to x/y for column flows.
lv_point_t flex_content_size(lv_obj_t* obj, int32_t cw, int32_t ch) {
    bool row = (static_cast<uint8_t>(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN)) & LV_FLEX_COLUMN) == 0;
    Flex f = flex_collect(obj, row ? cw : ch);
    int32_t main = 0;
    int32_t cross = 0;
    for(const FlexTrack& t : f.tracks) {
        main = std::max(main, t.main);
        cross += t.cross;
    }
    if(f.tracks.size() > 1) cross += f.gap_cross * static_cast<int32_t>(f.tracks.size() - 1);
    return f.row ? lv_point_t{main, cross} : lv_point_t{cross, main};
}

// Returns where the first element starts and writes the extra spacing between elements. END and
// CENTER are tested before the free_space check, so they go negative when content overflows.
// SPACE_EVENLY with 60 free and 2 items gives extra 20 and start 20; SPACE_AROUND gives extra 30
// and start 15; START and SPACE_BETWEEN start at 0. Integer division drops any remainder.
int32_t place_offset(lv_flex_align_t place, int32_t free_space, int32_t n, int32_t* extra_gap) {
    *extra_gap = 0;
    if(place == LV_FLEX_ALIGN_END) return free_space;
    if(place == LV_FLEX_ALIGN_CENTER) return free_space / 2;
    if(free_space <= 0 || n <= 0) return 0;
    if(place == LV_FLEX_ALIGN_SPACE_EVENLY) {
        *extra_gap = free_space / (n + 1);
        return *extra_gap;
    }
    if(place == LV_FLEX_ALIGN_SPACE_AROUND) {
        *extra_gap = free_space / n;
        return *extra_gap / 2;
    }
    if(place == LV_FLEX_ALIGN_SPACE_BETWEEN && n > 1) *extra_gap = free_space / (n - 1);
    return 0;
}

void flex_place(lv_obj_t* obj, const Pads& p, int32_t cw, int32_t ch) {
    bool row = (static_cast<uint8_t>(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN)) & LV_FLEX_COLUMN) == 0;
    int32_t main_avail = row ? cw : ch;
    int32_t cross_avail = row ? ch : cw;
    Flex f = flex_collect(obj, main_avail);
    auto main_place = lv_obj_get_style_flex_main_place(obj, LV_PART_MAIN);
    auto cross_place = lv_obj_get_style_flex_cross_place(obj, LV_PART_MAIN);
    auto track_place = lv_obj_get_style_flex_track_place(obj, LV_PART_MAIN);

    // Grow: the free space of a track goes to its growing items in proportion.
    for(FlexTrack& t : f.tracks) {
        int32_t total_grow = 0;
        // Gaps between the track's items; count is at least 1 because only non-empty tracks are
        // stored.
        int32_t fixed = f.gap_main * static_cast<int32_t>(t.count - 1);
        for(size_t i = t.first; i < t.first + t.count; i++) {
            FlexItem& it = f.items[i];
            uint8_t g = lv_obj_get_style_flex_grow(it.obj, LV_PART_MAIN);
            total_grow += g;
            if(g == 0) {
                fixed += it.main;
            } else {
                Margins m = margins_of(it.obj);
                // A growing item contributes only its margins to the fixed part; its own size is
                // replaced below.
                fixed += row ? m.l + m.r : m.t + m.b;
            }
        }
        // Tracks without growing items keep their measured sizes.
        if(total_grow == 0) continue;
        int32_t free_space = std::max(0, main_avail - fixed);
        int32_t left = free_space;
        int32_t grow_left = total_grow;
        // The track's main and cross sizes are rebuilt from the fixed part plus each grown size.
        t.main = fixed;
        t.cross = 0;
        for(size_t i = t.first; i < t.first + t.count; i++) {
            FlexItem& it = f.items[i];
            uint8_t g = lv_obj_get_style_flex_grow(it.obj, LV_PART_MAIN);
            if(g != 0) {
                // The last growing item takes what is left, so the rounding remainder is not lost:
                // 100 free over grows 1, 1, 1 gives 33, 33 and 34.
                int32_t size = grow_left == g ? left : free_space * g / total_grow;
                left -= size;
                grow_left -= g;
                if(row) {
                    // Re-sizes the item with the main size forced; the other axis still follows
                    // its styles, and its children are laid out again.
                    size_obj(it.obj, cw, ch, size, -1);
                } else {
                    size_obj(it.obj, cw, ch, -1, size);
                }
                // Re-measures the item so a cross size that depends on the new main size, such as
                // a taller wrapped text, counts toward the track.
                it = measure_item(it.obj, row);
                t.main += size;
            }
            t.cross = std::max(t.cross, it.cross);
        }
    }

    // Tracks across the cross axis.
    int32_t tracks_cross = 0;
    for(const FlexTrack& t : f.tracks) tracks_cross += t.cross;
    if(f.tracks.size() > 1) tracks_cross += f.gap_cross * static_cast<int32_t>(f.tracks.size() - 1);
    int32_t track_gap_extra = 0;
    // Track placement applies only when wrapping; otherwise the tracks start at cross position 0.
    int32_t cross_pos = f.wrap ? place_offset(track_place, cross_avail - tracks_cross,
                                              static_cast<int32_t>(f.tracks.size()), &track_gap_extra)
                               : 0;
    for(const FlexTrack& t : f.tracks) {
        // A single non-wrapping track spans the whole cross extent of the content box, so cross
        // END and CENTER align within the container rather than within the tallest item.
        int32_t track_cross = (!f.wrap && f.tracks.size() == 1) ? cross_avail : t.cross;
        int32_t extra = 0;
        int32_t main_pos = place_offset(main_place, main_avail - t.main, static_cast<int32_t>(t.count), &extra);
        for(size_t i = t.first; i < t.first + t.count; i++) {
            const FlexItem& it = f.items[i];
            Margins m = margins_of(it.obj);
            int32_t cross_off = 0;
            // The offset is taken within the track from the item's margin box; START leaves it at
            // 0.
            if(cross_place == LV_FLEX_ALIGN_END) cross_off = track_cross - it.cross;
            if(cross_place == LV_FLEX_ALIGN_CENTER) cross_off = (track_cross - it.cross) / 2;
            if(row) {
                // The position adds the parent's padding, the running offsets and the item's
                // leading margin, because it.main and it.cross include margins.
                it.obj->rel_x = p.l + main_pos + m.l;
                it.obj->rel_y = p.t + cross_pos + cross_off + m.t;
            } else {
                it.obj->rel_x = p.l + cross_pos + cross_off + m.l;
                it.obj->rel_y = p.t + main_pos + m.t;
            }
            // Advances past the item's margin box, the style gap and any extra spacing from main
            // placement.
            main_pos += it.main + f.gap_main + extra;
        }
        cross_pos += t.cross + f.gap_cross + track_gap_extra;
    }
}

// ---- Alignment -------------------------------------------------------------------------------

void place_by_align(lv_obj_t* c, const lv_obj_t* parent, const Pads& p, int32_t cw, int32_t ch) {
    // Positions c from its align style and x/y offsets. Inner alignments work in the parent's
    // content box, shifted by its padding; the OUT_ alignments use the parent's full W x H and put
    // the child just outside an edge. CENTER with cw 200, w 50, p.l 10 and x 0 gives rx 10 + 75 =
    // 85.
    int32_t x = resolve(lv_obj_get_style_x(c, LV_PART_MAIN), cw);
    int32_t y = resolve(lv_obj_get_style_y(c, LV_PART_MAIN), ch);
    int32_t W = parent->w;
    int32_t H = parent->h;
    int32_t w = c->w;
    int32_t h = c->h;
    int32_t rx = p.l + x;
    int32_t ry = p.t + y;
    switch(lv_obj_get_style_align(c, LV_PART_MAIN)) {
        case LV_ALIGN_DEFAULT:
        case LV_ALIGN_TOP_LEFT:
            break;
        case LV_ALIGN_TOP_MID:
            rx = p.l + (cw - w) / 2 + x;
            break;
        case LV_ALIGN_TOP_RIGHT:
            rx = p.l + cw - w + x;
            break;
        case LV_ALIGN_BOTTOM_LEFT:
            ry = p.t + ch - h + y;
            break;
        case LV_ALIGN_BOTTOM_MID:
            rx = p.l + (cw - w) / 2 + x;
            ry = p.t + ch - h + y;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            rx = p.l + cw - w + x;
            ry = p.t + ch - h + y;
            break;
        case LV_ALIGN_LEFT_MID:
            ry = p.t + (ch - h) / 2 + y;
            break;
        case LV_ALIGN_RIGHT_MID:
            rx = p.l + cw - w + x;
            ry = p.t + (ch - h) / 2 + y;
            break;
        case LV_ALIGN_CENTER:
            rx = p.l + (cw - w) / 2 + x;
            ry = p.t + (ch - h) / 2 + y;
            break;
        // Outside alignments ignore padding; ry = -h + y puts the child's bottom on the parent's
        // top edge.
        case LV_ALIGN_OUT_TOP_LEFT:
            rx = x;
            ry = -h + y;
            break;
        case LV_ALIGN_OUT_TOP_MID:
            rx = (W - w) / 2 + x;
            ry = -h + y;
            break;
        case LV_ALIGN_OUT_TOP_RIGHT:
            rx = W - w + x;
            ry = -h + y;
            break;
        case LV_ALIGN_OUT_BOTTOM_LEFT:
            rx = x;
            ry = H + y;
            break;
        case LV_ALIGN_OUT_BOTTOM_MID:
            rx = (W - w) / 2 + x;
            ry = H + y;
            break;
        case LV_ALIGN_OUT_BOTTOM_RIGHT:
            rx = W - w + x;
            ry = H + y;
            break;
        case LV_ALIGN_OUT_LEFT_TOP:
            rx = -w + x;
            ry = y;
            break;
        case LV_ALIGN_OUT_LEFT_MID:
            rx = -w + x;
            ry = (H - h) / 2 + y;
            break;
        case LV_ALIGN_OUT_LEFT_BOTTOM:
            rx = -w + x;
            ry = H - h + y;
            break;
        case LV_ALIGN_OUT_RIGHT_TOP:
            rx = W + x;
            ry = y;
            break;
        case LV_ALIGN_OUT_RIGHT_MID:
            rx = W + x;
            ry = (H - h) / 2 + y;
            break;
        case LV_ALIGN_OUT_RIGHT_BOTTOM:
            rx = W + x;
            ry = H - h + y;
            break;
    }
    c->rel_x = rx;
    c->rel_y = ry;
}

// ---- Sizing ----------------------------------------------------------------------------------

bool is_left_aligned(lv_align_t a) {
    // Alignments anchored at the left content edge, where an x offset simply adds to the needed
    // width; for the others content_size counts |x| as extra room.
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_BOTTOM_LEFT || a == LV_ALIGN_LEFT_MID;
}
bool is_top_aligned(lv_align_t a) {
    // Same rule for the top edge and the y offset.
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_TOP_MID || a == LV_ALIGN_TOP_RIGHT;
}

// The size the content needs inside the padding: the class's own content and the children.
lv_point_t content_size(lv_obj_t* obj, int32_t cw, int32_t ch) {
    // An unknown available size is passed to the class as LV_COORD_MAX; a class with content of
    // its own lowers the values to what it needs.
    lv_point_t self = {cw == kUnknown ? LV_COORD_MAX : cw, ch == kUnknown ? LV_COORD_MAX : ch};
    lv_point_t in = self;
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, &self);
    if(self.x == in.x && self.y == in.y) self = {0, 0};  // the class has no content of its own
    // Children are sized against this object's content box first, because their sizes feed the
    // extents below.
    for(lv_obj_t* c : obj->children) size_obj(c, cw, ch, -1, -1);
    lv_point_t kids = {0, 0};
    if(is_flex(obj)) {
        kids = flex_content_size(obj, cw, ch);
    } else {
        for(lv_obj_t* c : obj->children) {
            // Unlike flex, this path still counts children flagged to ignore layout.
            if(lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
            lv_align_t a = lv_obj_get_style_align(c, LV_PART_MAIN);
            int32_t x = resolve(lv_obj_get_style_x(c, LV_PART_MAIN), cw);
            int32_t y = resolve(lv_obj_get_style_y(c, LV_PART_MAIN), ch);
            // Children aligned outside the parent do not add to its content size.
            if(a < LV_ALIGN_OUT_TOP_LEFT) {
                // A left-aligned child at x 10 of width 50 needs 60; a centered child of width 50
                // at x -10 also needs 60.
                kids.x = std::max(kids.x, is_left_aligned(a) ? x + c->w : c->w + std::abs(x));
                kids.y = std::max(kids.y, is_top_aligned(a) ? y + c->h : c->h + std::abs(y));
            }
        }
    }
    return {std::max(self.x, kids.x), std::max(self.y, kids.y)};
}

void layout_children(lv_obj_t* obj) {
    Pads p = pads_of(obj);
    // The content box is clamped to 0 when padding exceeds the object's size.
    int32_t cw = std::max(0, obj->w - p.l - p.r);
    int32_t ch = std::max(0, obj->h - p.t - p.b);
    // Each child, hidden ones included, gets its size before anything is placed.
    for(lv_obj_t* c : obj->children) size_obj(c, cw, ch, -1, -1);
    bool flex = is_flex(obj);
    // Flex positions only in-flow children; the remaining children are placed by their align style
    // in the loop below.
    if(flex) flex_place(obj, p, cw, ch);
    for(lv_obj_t* c : obj->children) {
        if(!flex || !in_flow(c)) place_by_align(c, obj, p, cw, ch);
    }
}

// Sizes `obj` in a parent whose content box is pw x ph (kUnknown while the parent's own size
// depends on its content) and lays out its children. force_w / force_h (>= 0) override the
// styles (flex grow).
void size_obj(lv_obj_t* obj, int32_t pw, int32_t ph, int32_t force_w, int32_t force_h) {
    int32_t ws = lv_obj_get_style_width(obj, LV_PART_MAIN);
    int32_t hs = lv_obj_get_style_height(obj, LV_PART_MAIN);
    // Content sizing applies only when the axis is not forced by flex grow.
    bool wc = force_w < 0 && ws == LV_SIZE_CONTENT;
    bool hc = force_h < 0 && hs == LV_SIZE_CONTENT;
    int32_t w = force_w >= 0 ? force_w : resolve(ws, pw);
    int32_t h = force_h >= 0 ? force_h : resolve(hs, ph);
    Pads p = pads_of(obj);
    auto clamp_w = [&](int32_t v) {
        int32_t mx = lv_obj_get_style_max_width(obj, LV_PART_MAIN);
        int32_t mn = lv_obj_get_style_min_width(obj, LV_PART_MAIN);
        // A max width is applied only when set; the min is applied after it, so a min larger than
        // the max wins.
        if(mx != LV_COORD_MAX) v = std::min(v, resolve(mx, pw == kUnknown ? LV_COORD_MAX : pw));
        return std::max(v, resolve(mn, pw));
    };
    auto clamp_h = [&](int32_t v) {
        int32_t mx = lv_obj_get_style_max_height(obj, LV_PART_MAIN);
        int32_t mn = lv_obj_get_style_min_height(obj, LV_PART_MAIN);
        if(mx != LV_COORD_MAX) v = std::min(v, resolve(mx, ph == kUnknown ? LV_COORD_MAX : ph));
        return std::max(v, resolve(mn, ph));
    };
    if(!wc) w = clamp_w(w);
    if(wc) {
        // The width first (a wrapping text needs it before its height).
        int32_t max_w = lv_obj_get_style_max_width(obj, LV_PART_MAIN);
        // With a max width the content is measured against it minus padding; otherwise the width
        // is unknown and content is not wrapped.
        int32_t avail = max_w != LV_COORD_MAX ? resolve(max_w, pw) - p.l - p.r : kUnknown;
        // The height passed in is the known content height, unless the height is content-sized
        // too.
        lv_point_t cs = content_size(obj, avail, hc ? kUnknown : std::max(0, h - p.t - p.b));
        w = clamp_w(cs.x + p.l + p.r);
    }
    if(hc) {
        // The content height is measured against the final width, so wrapped content gets the
        // height for that width.
        lv_point_t cs = content_size(obj, std::max(0, w - p.l - p.r), kUnknown);
        h = cs.y + p.t + p.b;
    }
    // The min/max clamp applies to content-sized heights as well.
    h = clamp_h(h);
    obj->w = std::max(0, w);
    obj->h = std::max(0, h);
    // Children are laid out again with the final size, after the measuring passes sized them
    // provisionally.
    layout_children(obj);
}

void update_coords(lv_obj_t* obj, int32_t base_x, int32_t base_y) {
    // Translation moves only the absolute coords, never rel_x/rel_y, so it does not disturb the
    // layout; a percentage is taken of the object's own size.
    int32_t tx = lv_obj_get_style_translate_x(obj, LV_PART_MAIN);
    int32_t ty = lv_obj_get_style_translate_y(obj, LV_PART_MAIN);
    if(LV_COORD_IS_PCT(tx)) tx = obj->w * LV_COORD_GET_PCT(tx) / 100;
    if(LV_COORD_IS_PCT(ty)) ty = obj->h * LV_COORD_GET_PCT(ty) / 100;
    int32_t x1 = base_x + obj->rel_x + tx;
    int32_t y1 = base_y + obj->rel_y + ty;
    // Coordinates are inclusive: a 100-wide object at x1 0 has x2 99, and a zero-sized one gets x2
    // below x1.
    obj->coords = {x1, y1, x1 + obj->w - 1, y1 + obj->h - 1};
    // Children are offset by this object's scroll: scrolling down by 20 moves every child up by
    // 20.
    for(lv_obj_t* c : obj->children) update_coords(c, x1 - obj->scroll_x, y1 - obj->scroll_y);
}

// ---- Scrolling -------------------------------------------------------------------------------

// Extents of the content in the object's own (unscrolled) coordinates.
void content_extent(lv_obj_t* obj, int32_t* top, int32_t* bottom, int32_t* left, int32_t* right) {
    // Brings the layout up to date so rel positions and sizes are current before measuring.
    lv_obj_update_layout(obj);
    Pads p = pads_of(obj);
    // Starts from the object's own box, so the extent is never smaller than the object.
    int32_t t = 0;
    int32_t b = obj->h;
    int32_t l = 0;
    int32_t r = obj->w;
    for(lv_obj_t* c : obj->children) {
        if(lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        Margins m = margins_of(c);
        // Each child's margin and the parent's padding widen the extent: a child at rel_y 400 with
        // h 50 and bottom padding 10 gives b = 460.
        t = std::min(t, c->rel_y - m.t - p.t);
        b = std::max(b, c->rel_y + c->h + m.b + p.b);
        l = std::min(l, c->rel_x - m.l - p.l);
        r = std::max(r, c->rel_x + c->w + m.r + p.r);
    }
    *top = t;
    *bottom = b;
    *left = l;
    *right = r;
}

void set_scroll(lv_obj_t* obj, int32_t sx, int32_t sy) {
    // Returns early when nothing changes, so no coords update, redraw or event happens.
    if(obj->scroll_x == sx && obj->scroll_y == sy) return;
    obj->scroll_x = sx;
    obj->scroll_y = sy;
    // Only the children's coords are recomputed from the stored coords of this object; no layout
    // pass runs.
    for(lv_obj_t* c : obj->children) update_coords(c, obj->coords.x1 - sx, obj->coords.y1 - sy);
    if(obj->disp != nullptr) lv_display_mark_dirty(obj->disp, false);
    lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr);
}

void scroll_anim_y(lv_anim_t* a, int32_t v) {
    // The animation's var holds the scrolled object, set in scroll_axis.
    auto* obj = static_cast<lv_obj_t*>(a->var);
    set_scroll(obj, obj->scroll_x, v);
}
void scroll_anim_x(lv_anim_t* a, int32_t v) {
    auto* obj = static_cast<lv_obj_t*>(a->var);
    set_scroll(obj, v, obj->scroll_y);
}
void scroll_anim_done(lv_anim_t* a) {
    auto* obj = static_cast<lv_obj_t*>(a->var);
    // Called when an animation on either axis is deleted; SCROLL_END is sent only once no scroll
    // animation of this object is found on either axis.
    obj->scrolling = lv_anim_custom_get(obj, scroll_anim_y) != nullptr || lv_anim_custom_get(obj, scroll_anim_x) != nullptr;
    if(!obj->scrolling) {
        lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
        lv_obj_invalidate(obj);
    }
}

void scroll_axis(lv_obj_t* obj, int32_t from, int32_t to, bool vertical, lv_anim_enable_t anim_en) {
    // Equal positions send no events at all.
    if(from == to) return;
    if(anim_en == LV_ANIM_ON) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, obj);
        lv_anim_set_values(&a, from, to);
        lv_anim_set_custom_exec_cb(&a, vertical ? scroll_anim_y : scroll_anim_x);
        // The duration comes from lv_anim_speed_to_time at speed 400 over the distance and is
        // clamped to 100..400.
        lv_anim_set_duration(&a, std::clamp<uint32_t>(lv_anim_speed_to_time(400, from, to), 100, 400));
        lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
        lv_anim_set_deleted_cb(&a, scroll_anim_done);
        // SCROLL_BEGIN receives the animation before it starts, so a handler can change it; a
        // duration set to 0 falls through to the immediate jump below.
        lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, &a);
        if(a.duration > 0) {
            obj->scrolling = true;
            lv_anim_start(&a);
            return;
        }
    } else {
        // An immediate scroll first deletes a running animation on the same axis, so the animation
        // cannot move it back.
        lv_anim_custom_delete(obj, vertical ? scroll_anim_y : scroll_anim_x);
        lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr);
    }
    if(vertical) {
        set_scroll(obj, obj->scroll_x, to);
    } else {
        set_scroll(obj, to, obj->scroll_y);
    }
    // The immediate path ends the scroll here; the animated path ends in scroll_anim_done.
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
}

// Where a running scroll animation is going, else the current position.
int32_t scroll_target(lv_obj_t* obj, bool vertical) {
    // Lets successive calls accumulate: while an animation heads to 100, scroll_by with dy -50
    // aims at 150, not at the current position minus 50.
    lv_anim_t* a = lv_anim_custom_get(obj, vertical ? scroll_anim_y : scroll_anim_x);
    if(a != nullptr) return a->end_value;
    return vertical ? obj->scroll_y : obj->scroll_x;
}

}  // namespace

// ---- Public geometry ---------------------------------------------------------------------------

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    // Only the styles change; the position takes effect at the next layout.
    lv_obj_set_style_x(obj, x, LV_PART_MAIN);
    lv_obj_set_style_y(obj, y, LV_PART_MAIN);
}
void lv_obj_set_x(lv_obj_t* obj, int32_t x) { lv_obj_set_style_x(obj, x, LV_PART_MAIN); }
void lv_obj_set_y(lv_obj_t* obj, int32_t y) { lv_obj_set_style_y(obj, y, LV_PART_MAIN); }
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_style_width(obj, w, LV_PART_MAIN);
    lv_obj_set_style_height(obj, h, LV_PART_MAIN);
}
void lv_obj_set_width(lv_obj_t* obj, int32_t w) { lv_obj_set_style_width(obj, w, LV_PART_MAIN); }
void lv_obj_set_height(lv_obj_t* obj, int32_t h) { lv_obj_set_style_height(obj, h, LV_PART_MAIN); }
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) { lv_obj_set_style_align(obj, align, LV_PART_MAIN); }
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_style_align(obj, align, LV_PART_MAIN);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    // The object needs a parent; a null base or the parent itself means plain alignment in the
    // parent.
    zova_check(obj != nullptr && obj->parent != nullptr);
    if(base == nullptr || base == obj->parent) {
        lv_obj_align(obj, align, x_ofs, y_ofs);
        return;
    }
    // Any other base has to be a sibling, so both rel positions share the parent's coordinates.
    zova_check(base->parent == obj->parent);
    // Brings the layout up to date so base's size and rel position and obj's size are current.
    lv_obj_update_layout(obj);
    // Align against the sibling's box with a probe record, then store a top-left position.
    lv_obj_t box{};
    box.w = base->w;
    box.h = base->h;
    lv_obj_t probe{};
    probe.class_p = obj->class_p;
    probe.w = obj->w;
    probe.h = obj->h;
    lv_style_t st;
    lv_style_set_align(&st, align);
    lv_style_set_x(&st, x_ofs);
    lv_style_set_y(&st, y_ofs);
    probe.styles.push_back({&st, LV_PART_MAIN, false});
    place_by_align(&probe, &box, Pads{0, 0, 0, 0}, base->w, base->h);
    Pads pp = pads_of(obj->parent);
    // Stores the result as a fixed TOP_LEFT offset: base's rel position plus the probe's offset
    // minus the parent's padding, which place_by_align adds back. Base rel_x 50, probe rel_x 100
    // and pad left 10 give x 140 and a placement at 150; the offset does not follow base when base
    // moves later.
    lv_obj_align(obj, LV_ALIGN_TOP_LEFT, base->rel_x + probe.rel_x - pp.l, base->rel_y + probe.rel_y - pp.t);
}

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout) { lv_obj_set_style_layout(obj, layout, LV_PART_MAIN); }
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    // Setting the flow also switches the object to the flex layout.
    lv_obj_set_style_flex_flow(obj, flow, LV_PART_MAIN);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, LV_PART_MAIN);
}
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(obj, cross_place, LV_PART_MAIN);
    lv_obj_set_style_flex_track_place(obj, track_place, LV_PART_MAIN);
}
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) { lv_obj_set_style_flex_grow(obj, grow, LV_PART_MAIN); }

void lv_obj_layout_root(lv_obj_t* root, int32_t w, int32_t h) {
    // The root starts at the origin and is forced to w x h, so its own size styles are ignored.
    root->rel_x = 0;
    root->rel_y = 0;
    size_obj(root, w, h, w, h);
    update_coords(root, 0, 0);
}

void lv_obj_update_layout(const lv_obj_t* obj) {
    // Objects with no display are not laid out; the getters then return the stored values.
    if(obj != nullptr && obj->disp != nullptr) lv_display_update_layout(obj->disp);
}

int32_t lv_obj_get_x(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    // Adds the parent's scroll back, so the result is the unscrolled position relative to the
    // parent's top-left, translation included.
    return obj->parent != nullptr ? obj->coords.x1 - obj->parent->coords.x1 + obj->parent->scroll_x : obj->coords.x1;
}
int32_t lv_obj_get_y(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->parent != nullptr ? obj->coords.y1 - obj->parent->coords.y1 + obj->parent->scroll_y : obj->coords.y1;
}
int32_t lv_obj_get_width(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->w;
}
int32_t lv_obj_get_height(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->h;
}
int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    Pads p = pads_of(obj);
    return std::max(0, obj->w - p.l - p.r);
}
int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    Pads p = pads_of(obj);
    return std::max(0, obj->h - p.t - p.b);
}
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    lv_obj_update_layout(obj);
    *coords = obj->coords;
}
void lv_obj_get_self_size(lv_obj_t* obj, lv_point_t* size) {
    *size = {LV_COORD_MAX, LV_COORD_MAX};
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, size);
    if(size->x == LV_COORD_MAX) *size = {0, 0};
}

// ---- Public scrolling ----------------------------------------------------------------------

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    // Modes beyond LV_SCROLLBAR_MODE_AUTO fail the check.
    zova_check(obj != nullptr && mode <= LV_SCROLLBAR_MODE_AUTO);
    obj->scrollbar_mode = mode;
    lv_obj_invalidate(obj);
}
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) { return obj->scrollbar_mode; }
// Only the vertical snap is read here, by lv_obj_scroll_to_view.
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t snap) { obj->scroll_snap_x = snap; }
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t snap) { obj->scroll_snap_y = snap; }
// The scroll getters return the stored offset without updating the layout.
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) { return obj->scroll_x; }
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) { return obj->scroll_y; }

int32_t lv_obj_get_scroll_top(lv_obj_t* obj) {
    int32_t t, b, l, r;
    content_extent(obj, &t, &b, &l, &r);
    // Room left to scroll up: content starting at t -30 with scroll_y 0 gives 30.
    return obj->scroll_y - t;
}
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj) {
    int32_t t, b, l, r;
    content_extent(obj, &t, &b, &l, &r);
    // Room left to scroll down: b 460, scroll_y 0 and h 300 give 160.
    return b - (obj->scroll_y + obj->h);
}
int32_t lv_obj_get_scroll_left(lv_obj_t* obj) {
    int32_t t, b, l, r;
    content_extent(obj, &t, &b, &l, &r);
    return obj->scroll_x - l;
}
int32_t lv_obj_get_scroll_right(lv_obj_t* obj) {
    int32_t t, b, l, r;
    content_extent(obj, &t, &b, &l, &r);
    return r - (obj->scroll_x + obj->w);
}

void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    zova_check(obj != nullptr);
    lv_obj_update_layout(obj);
    // A positive dy moves content down, so the scroll offset falls by dy from the current target;
    // nothing is bounded here, and the vertical axis is handled before the horizontal.
    if(dy != 0) {
        int32_t from = obj->scroll_y;
        scroll_axis(obj, from, scroll_target(obj, true) - dy, true, anim_en);
    }
    if(dx != 0) {
        int32_t from = obj->scroll_x;
        scroll_axis(obj, from, scroll_target(obj, false) - dx, false, anim_en);
    }
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    zova_check(obj != nullptr);
    int32_t t, b, l, r;
    content_extent(obj, &t, &b, &l, &r);
    int32_t ty = scroll_target(obj, true);
    int32_t tx = scroll_target(obj, false);
    // The target after the move stays within [top, bottom - height].
    int32_t new_y = std::clamp(ty - dy, t, std::max(t, b - obj->h));
    int32_t new_x = std::clamp(tx - dx, l, std::max(l, r - obj->w));
    lv_obj_scroll_by(obj, tx - new_x, ty - new_y, anim_en);
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en) {
    // Converts the absolute position into deltas from the current targets, so scroll_by lands
    // exactly on x, y; the result is not bounded.
    lv_obj_scroll_by(obj, scroll_target(obj, false) - x, scroll_target(obj, true) - y, anim_en);
}
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_by(obj, 0, scroll_target(obj, true) - y, anim_en);
}

void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    lv_obj_t* p = obj->parent;
    if(p == nullptr) return;
    lv_obj_update_layout(obj);
    Pads pd = pads_of(p);
    int32_t sy = scroll_target(p, true);
    // The child's rel positions are in the parent's unscrolled coordinates, the same space as the
    // scroll offset.
    int32_t top = obj->rel_y;
    int32_t bottom = obj->rel_y + obj->h;
    int32_t view_top = sy + pd.t;
    int32_t view_bottom = sy + p->h - pd.b;
    int32_t target = sy;
    // The snap modes always align the child; the default scrolls only when the child is outside
    // the view. With parent h 300, no padding and sy 0, a child at rel_y 350 with h 50 ends at 400
    // > 300, so the target becomes 100.
    switch(p->scroll_snap_y) {
        case LV_SCROLL_SNAP_START:
            target = top - pd.t;
            break;
        case LV_SCROLL_SNAP_END:
            target = bottom - (p->h - pd.b);
            break;
        case LV_SCROLL_SNAP_CENTER:
            target = top + obj->h / 2 - (pd.t + (p->h - pd.t - pd.b) / 2);
            break;
        default:
            if(top < view_top) {
                target = top - pd.t;
            } else if(bottom > view_bottom) {
                target = bottom - (p->h - pd.b);
            }
            break;
    }
    int32_t sx = scroll_target(p, false);
    int32_t left = obj->rel_x;
    int32_t right = obj->rel_x + obj->w;
    int32_t target_x = sx;
    // The horizontal axis ignores scroll_snap_x and only scrolls the child into view.
    if(left < sx + pd.l) {
        target_x = left - pd.l;
    } else if(right > sx + p->w - pd.r) {
        target_x = right - (p->w - pd.r);
    }
    // The bounded scroll keeps the parent from moving past its content edges.
    if(target != sy || target_x != sx) lv_obj_scroll_by_bounded(p, sx - target_x, sy - target, anim_en);
}

void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    // Brings each object into its parent's view while walking up the tree, innermost first; obj
    // must not be null.
    for(lv_obj_t* o = obj; o->parent != nullptr; o = o->parent) lv_obj_scroll_to_view(o, anim_en);
}
