/*
 * Software rasteriser that draws rectangles, images, text and lines into a layer's pixel buffer.
 * Per-pixel blend routines are templates over buffer format and blend mode, collected into the
 * kSpan and kPx tables indexed by [format][mode]. make_target resolves one Target per draw call
 * from the layer. Each public call first clips its area to the layer's clip area and buffer
 * extent, mixes its opacity with the layer's opacity, then writes rows through the Target's span
 * or pixel function. Rectangles go through fill_rounded with a thread-local coverage mask, lines
 * are stamped as small rectangles, and labels break text into lines drawn by lv_draw_text_line.
 */
#include "gfx/draw/lv_draw.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/font/lv_font.h"

// Areas are inclusive on both ends, so an overlap of one pixel has x1 == x2. `res` is written even
// when the areas do not overlap, and false is returned then. Each field is read before it is
// written, so `res` may be the same object as `a1` or `a2`.
bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    res->x1 = std::max(a1->x1, a2->x1);
    res->y1 = std::max(a1->y1, a2->y1);
    res->x2 = std::min(a1->x2, a2->x2);
    res->y2 = std::min(a1->y2, a2->y2);
    return res->x1 <= res->x2 && res->y1 <= res->y2;
}

namespace {

// ---- Pixel blending ----------------------------------------------------------------------

enum Fmt { FmtRgb = 0, FmtL8 = 1, FmtArgb = 2, FmtCount = 3 };
// Mode indices 0..kModeCount-1 are instantiated; any index that equals none of the four named
// modes falls through mode_ch to plain source, i.e. normal blending.
constexpr int kModeCount = 5;

// Per-channel blend mode result, computed before opacity mixing: additive saturates (200 + 100
// gives 255), subtractive is destination minus source clamped at 0, multiply is rounded with +127,
// difference is the absolute gap.
template <int M>
inline uint8_t mode_ch(uint8_t s, uint8_t d) {
    if constexpr(M == LV_BLEND_MODE_ADDITIVE) {
        return static_cast<uint8_t>(std::min(255, s + d));
    } else if constexpr(M == LV_BLEND_MODE_SUBTRACTIVE) {
        return static_cast<uint8_t>(std::max(0, d - s));
    } else if constexpr(M == LV_BLEND_MODE_MULTIPLY) {
        return static_cast<uint8_t>(lv_udiv255(uint32_t(s) * d + 127));
    } else if constexpr(M == LV_BLEND_MODE_DIFFERENCE) {
        return static_cast<uint8_t>(std::abs(s - d));
    } else {
        return s;
    }
}

// Linear mix of source over destination with +127 rounding; at LV_OPA_MAX or above the source is
// returned unchanged so full opacity never loses a value to rounding.
inline uint8_t mix_ch(uint8_t s, uint8_t d, lv_opa_t opa) {
    if(opa >= LV_OPA_MAX) return s;
    return static_cast<uint8_t>(lv_udiv255(uint32_t(s) * opa + uint32_t(d) * (255u - opa) + 127u));
}

template <int F>
constexpr int32_t px_size() {
    return F == FmtRgb ? 3 : F == FmtL8 ? 1 : 4;
}

// Bytes are stored blue, green, red (and alpha at index 3 for ARGB). L8 only uses the luminance
// value `lum`, never `c`.
template <int F, int M>
inline void put_px(uint8_t* p, lv_color_t c, uint8_t lum, lv_opa_t opa) {
    if constexpr(F == FmtL8) {
        p[0] = mix_ch(mode_ch<M>(lum, p[0]), p[0], opa);
    } else if constexpr(F == FmtRgb) {
        p[0] = mix_ch(mode_ch<M>(c.blue, p[0]), p[0], opa);
        p[1] = mix_ch(mode_ch<M>(c.green, p[1]), p[1], opa);
        p[2] = mix_ch(mode_ch<M>(c.red, p[2]), p[2], opa);
    } else {
        uint8_t da = p[3];
        uint8_t r[3] = {c.blue, c.green, c.red};
        // The blend mode only combines with a destination that has some alpha; on a fully
        // transparent pixel there is nothing to combine with, so the plain colour is used.
        if(M != LV_BLEND_MODE_NORMAL && da > 0) {
            for(int k = 0; k < 3; k++) r[k] = mode_ch<M>(r[k], p[k]);
        }
        // Opaque source or transparent destination: colour is written as is. A transparent
        // destination takes the source opacity as its alpha, while an opaque source makes the
        // pixel fully opaque.
        if(opa >= LV_OPA_MAX || da == 0) {
            if(da == 0) {
                p[0] = r[0];
                p[1] = r[1];
                p[2] = r[2];
                p[3] = opa;
                return;
            }
            p[0] = r[0];
            p[1] = r[1];
            p[2] = r[2];
            p[3] = 255;
            return;
        }
        // Straight-alpha "over": the new alpha and colour weighted by each side's share.
        uint32_t dst_share = lv_udiv255(uint32_t(da) * (255u - opa));
        uint32_t out_a = opa + dst_share;
        // Example: opa 128 over da 255 gives dst_share near 127 and out_a near 255, so each
        // channel is roughly an even mix. out_a is at least opa, so callers must pass a nonzero
        // opa to keep the division defined.
        for(int k = 0; k < 3; k++) p[k] = static_cast<uint8_t>((r[k] * uint32_t(opa) + p[k] * dst_share) / out_a);
        p[3] = static_cast<uint8_t>(out_a);
    }
}

// Fast path: normal mode on RGB or L8 with no mask and full opacity is a plain store; ARGB is
// excluded because put_px must also write the alpha byte. Otherwise each pixel's opacity is scaled
// by its mask entry (mask holds `n` entries from the span start), and pixels below LV_OPA_MIN are
// left untouched.
template <int F, int M>
void span_fn(uint8_t* p, int32_t n, lv_color_t c, uint8_t lum, lv_opa_t opa, const uint8_t* mask) {
    constexpr int32_t ps = px_size<F>();
    if constexpr(M == LV_BLEND_MODE_NORMAL && F != FmtArgb) {
        if(mask == nullptr && opa >= LV_OPA_MAX) {
            if constexpr(F == FmtL8) {
                memset(p, lum, static_cast<size_t>(n));
            } else {
                for(int32_t i = 0; i < n; i++, p += 3) {
                    p[0] = c.blue;
                    p[1] = c.green;
                    p[2] = c.red;
                }
            }
            return;
        }
    }
    for(int32_t i = 0; i < n; i++, p += ps) {
        lv_opa_t o = mask == nullptr ? opa : lv_opa_mix(opa, mask[i]);
        if(o < LV_OPA_MIN) continue;
        put_px<F, M>(p, c, lum, o);
    }
}

// Signatures shared by every span_fn and put_px instantiation, so any format and mode can be
// stored in one table.
typedef void (*SpanFn)(uint8_t*, int32_t, lv_color_t, uint8_t, lv_opa_t, const uint8_t*);
typedef void (*PxFn)(uint8_t*, lv_color_t, uint8_t, lv_opa_t);

// Expands to one instantiation per mode 0..kModeCount-1, so the array index equals the mode value.
template <int F, int... M>
constexpr std::array<SpanFn, kModeCount> span_row(std::integer_sequence<int, M...>) {
    return {span_fn<F, M>...};
}
template <int F, int... M>
constexpr std::array<PxFn, kModeCount> px_row(std::integer_sequence<int, M...>) {
    return {put_px<F, M>...};
}

constexpr auto kModes = std::make_integer_sequence<int, kModeCount>{};
// Row order must match the Fmt enum values, since make_target indexes these tables by fmt_of's
// result.
const std::array<SpanFn, kModeCount> kSpan[FmtCount] = {span_row<FmtRgb>(kModes), span_row<FmtL8>(kModes),
                                                        span_row<FmtArgb>(kModes)};
const std::array<PxFn, kModeCount> kPx[FmtCount] = {px_row<FmtRgb>(kModes), px_row<FmtL8>(kModes),
                                                    px_row<FmtArgb>(kModes)};

// XRGB8888 is drawn as ARGB, so its fourth byte is written like an alpha byte; any format other
// than L8, ARGB8888 and XRGB8888 gets FmtRgb.
int fmt_of(lv_color_format_t cf) {
    if(cf == LV_COLOR_FORMAT_L8) return FmtL8;
    if(cf == LV_COLOR_FORMAT_ARGB8888 || cf == LV_COLOR_FORMAT_XRGB8888) return FmtArgb;
    return FmtRgb;
}

// Everything a draw call needs, resolved once per call: buffer address, row stride, bytes per
// pixel, format and the two chosen blend functions.
struct Target {
    uint8_t* data;
    uint32_t stride;
    int32_t ps;
    int fmt;
    lv_area_t buf_area;
    lv_blend_mode_t mode;
    SpanFn span;
    PxFn px;

    // Converts layer coordinates to a buffer address by subtracting buf_area's top-left; there is
    // no bounds check, so callers pass only clipped coordinates.
    uint8_t* at(int32_t x, int32_t y) const {
        return data + static_cast<size_t>(y - buf_area.y1) * stride + static_cast<size_t>((x - buf_area.x1) * ps);
    }
};

Target make_target(const lv_layer_t* layer, lv_blend_mode_t own_mode) {
    Target t{};
    t.data = layer->buf.data;
    t.stride = layer->buf.stride;
    t.fmt = fmt_of(layer->buf.cf);
    t.ps = t.fmt == FmtRgb ? 3 : t.fmt == FmtL8 ? 1 : 4;
    t.buf_area = layer->buf_area;
    // A primitive's own mode wins only when it is not normal; otherwise the layer's mode applies.
    // An out-of-range mode falls back to normal so the table lookups below stay in bounds.
    t.mode = own_mode != LV_BLEND_MODE_NORMAL ? own_mode : layer->blend_mode;
    if(t.mode >= kModeCount) t.mode = LV_BLEND_MODE_NORMAL;
    t.span = kSpan[t.fmt][t.mode];
    t.px = kPx[t.fmt][t.mode];
    return t;
}

// The part of `area` that may be drawn: inside the clip area and the buffer.
bool clip_to_layer(const lv_layer_t* layer, const lv_area_t* area, lv_area_t* out) {
    lv_area_t a;
    if(!lv_area_intersect(&a, area, &layer->clip_area)) return false;
    // The buffer rectangle is built from buf_area's top-left plus buf.w and buf.h; buf_area.x2 and
    // y2 are not used here.
    lv_area_t buf_area = {layer->buf_area.x1, layer->buf_area.y1, layer->buf_area.x1 + layer->buf.w - 1,
                          layer->buf_area.y1 + layer->buf.h - 1};
    return lv_area_intersect(out, &a, &buf_area);
}

// ---- Rounded rectangle coverage ------------------------------------------------------------

uint8_t rect_cov(const lv_area_t& a, int32_t r, int32_t x, int32_t y) {
    // Coverage 0..255 of one pixel by a rounded rectangle; outside the area it is 0 and with no
    // radius it is full.
    if(x < a.x1 || x > a.x2 || y < a.y1 || y > a.y2) return 0;
    if(r <= 0) return 255;
    float cx;
    float cy;
    // Corner centres sit on pixel edges (a.x1 + r on the left, a.x2 + 1 - r on the right); a pixel
    // in the straight middle band of either axis is fully covered.
    if(x < a.x1 + r) {
        cx = static_cast<float>(a.x1 + r);
    } else if(x > a.x2 - r) {
        cx = static_cast<float>(a.x2 + 1 - r);
    } else {
        return 255;
    }
    if(y < a.y1 + r) {
        cy = static_cast<float>(a.y1 + r);
    } else if(y > a.y2 - r) {
        cy = static_cast<float>(a.y2 + 1 - r);
    } else {
        return 255;
    }
    float dx = static_cast<float>(x) + 0.5f - cx;
    float dy = static_cast<float>(y) + 0.5f - cy;
    // Distance is measured from the pixel centre, and +0.5 gives a one-pixel antialiasing ramp.
    // Example with r = 4 at the area's top-left: pixel (0,0) gives c near -0.45, so 0; pixel (1,1)
    // gives c near 0.96, so 246.
    float c = static_cast<float>(r) - std::sqrt(dx * dx + dy * dy) + 0.5f;
    if(c <= 0.0f) return 0;
    if(c >= 1.0f) return 255;
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Only rows within r of the top or bottom can be cut by a corner; other rows need no mask unless
// there is a hole.
bool row_in_corner_band(const lv_area_t& a, int32_t r, int32_t y) { return r > 0 && (y < a.y1 + r || y > a.y2 - r); }

// Limits the radius to half the shorter side and turns a negative radius into 0; for a shorter
// side of 7 a radius of 5 becomes 3.
int32_t clamp_radius(const lv_area_t& a, int32_t r) {
    int32_t short_side = std::min(lv_area_get_width(&a), lv_area_get_height(&a));
    return std::clamp(r, 0, short_side / 2);
}

// One mask per thread, reused across calls so rows do not allocate; it grows to the widest clip
// seen, and its contents are only meaningful for the row being drawn.
std::vector<uint8_t>& row_mask() {
    thread_local std::vector<uint8_t> mask;
    return mask;
}

// Fills `shape` clipped to `clip`. Coverage is the shape minus the optional hole, which turns the
// fill into a ring for borders. A mask is built only on corner or hole rows, and rows whose mask
// is all zero are skipped.
void fill_rounded(const Target& t, const lv_area_t& shape, int32_t r, const lv_area_t& clip, lv_color_t color,
                  lv_color_t grad, lv_grad_dir_t dir, lv_opa_t opa, const lv_area_t* hole, int32_t hole_r) {
    int32_t n = lv_area_get_width(&clip);
    std::vector<uint8_t>& mask = row_mask();
    mask.resize(static_cast<size_t>(n));
    int32_t w = lv_area_get_width(&shape);
    int32_t h = lv_area_get_height(&shape);
    uint8_t lum = lv_color_luminance(color);
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        bool need_mask = row_in_corner_band(shape, r, y) ||
                         (hole != nullptr && y >= hole->y1 && y <= hole->y2);
        const uint8_t* m = nullptr;
        if(need_mask) {
            bool any = false;
            for(int32_t i = 0; i < n; i++) {
                int32_t x = clip.x1 + i;
                int32_t c = rect_cov(shape, r, x, y);
                if(hole != nullptr) c = std::max(0, c - rect_cov(*hole, hole_r, x, y));
                mask[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
                any = any || c > 0;
            }
            if(!any) continue;
            m = mask.data();
        }
        // A horizontal gradient changes colour per pixel, so it bypasses the span function and
        // calls the pixel function for each pixel.
        if(dir == LV_GRAD_DIR_HOR) {
            uint8_t* p = t.at(clip.x1, y);
            for(int32_t i = 0; i < n; i++, p += t.ps) {
                lv_opa_t o = m == nullptr ? opa : lv_opa_mix(opa, m[i]);
                if(o < LV_OPA_MIN) continue;
                int32_t pos = clip.x1 + i - shape.x1;
                // Position is relative to the shape, not the clip, so clipping does not shift the
                // gradient. With w = 5 the mix runs 0, 63, 127, 191, 255.
                auto mix = static_cast<uint8_t>(w > 1 ? pos * 255 / (w - 1) : 0);
                lv_color_t c = lv_color_mix(grad, color, mix);
                t.px(p, c, lv_color_luminance(c), o);
            }
            continue;
        }
        lv_color_t c = color;
        uint8_t l = lum;
        if(dir == LV_GRAD_DIR_VER) {
            // A vertical gradient needs only one colour per row, so the span function still
            // applies.
            auto mix = static_cast<uint8_t>(h > 1 ? (y - shape.y1) * 255 / (h - 1) : 0);
            c = lv_color_mix(grad, color, mix);
            l = lv_color_luminance(c);
        }
        t.span(t.at(clip.x1, y), n, c, l, opa, m);
    }
}

}  // namespace

// ---- Public API ------------------------------------------------------------------------------

uint32_t lv_color_format_get_size(lv_color_format_t cf) {
    // Bytes per pixel; I1 and every unlisted format report 0.
    switch(cf) {
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_A8:
            return 1;
        case LV_COLOR_FORMAT_RGB565:
            return 2;
        case LV_COLOR_FORMAT_RGB888:
            return 3;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
            return 4;
        default:
            return 0;
    }
}

// The whole buffer becomes both buffer area and clip area, with (0, 0) at its top-left pixel.
void lv_layer_init_for_buf(lv_layer_t* layer, const lv_draw_buf_t* buf) {
    layer->buf = *buf;
    layer->buf_area = {0, 0, buf->w - 1, buf->h - 1};
    layer->clip_area = layer->buf_area;
    layer->opa = LV_OPA_COVER;
    layer->blend_mode = LV_BLEND_MODE_NORMAL;
}

// Everything else is zeroed, so radius, border width and gradient direction start at 0.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
}

// The background and then the border are drawn over the same outer shape. The border uses the
// inner rectangle as a hole; when the border width leaves no inner rectangle, the border is filled
// solid. The radius is clamped against the full `coords`, not the clipped part.
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    lv_area_t clip;
    if(!clip_to_layer(layer, coords, &clip)) return;
    Target t = make_target(layer, dsc->blend_mode);
    int32_t r = clamp_radius(*coords, dsc->radius);
    lv_opa_t bg_opa = lv_opa_mix(dsc->bg_opa, layer->opa);
    if(bg_opa >= LV_OPA_MIN) {
        fill_rounded(t, *coords, r, clip, dsc->bg_color, dsc->bg_grad_color, dsc->bg_grad_dir, bg_opa, nullptr, 0);
    }
    lv_opa_t border_opa = lv_opa_mix(dsc->border_opa, layer->opa);
    if(dsc->border_width > 0 && border_opa >= LV_OPA_MIN) {
        int32_t bw = dsc->border_width;
        // Example: coords 0..9 with bw 2 give inner 2..7; an outer radius of 4 gives an inner
        // radius of 2.
        lv_area_t inner = {coords->x1 + bw, coords->y1 + bw, coords->x2 - bw, coords->y2 - bw};
        bool has_hole = inner.x1 <= inner.x2 && inner.y1 <= inner.y2;
        int32_t inner_r = has_hole ? clamp_radius(inner, std::max(0, r - bw)) : 0;
        fill_rounded(t, *coords, r, clip, dsc->border_color, dsc->border_color, LV_GRAD_DIR_NONE, border_opa,
                     has_hole ? &inner : nullptr, inner_r);
    }
}

// A radius-0 rectangle with only a background, using the zeroed fields of the initialised
// descriptor for everything else.
void lv_draw_fill(lv_layer_t* layer, const lv_area_t* area, lv_color_t color, lv_opa_t opa) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = color;
    dsc.bg_opa = opa;
    lv_draw_rect(layer, &dsc, area);
}

// Passes normal as its own mode, so the layer's blend mode is used.
void lv_draw_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    lv_area_t a = {x, y, x, y};
    lv_area_t clip;
    if(!clip_to_layer(layer, &a, &clip)) return;
    opa = lv_opa_mix(opa, layer->opa);
    if(opa < LV_OPA_MIN) return;
    Target t = make_target(layer, LV_BLEND_MODE_NORMAL);
    t.px(t.at(x, y), color, lv_color_luminance(color), opa);
}

// No bounds checks: x and y must lie inside the image. Colour bytes are read blue first, matching
// the buffer layout used by put_px.
lv_color32_t lv_image_get_pixel(const lv_image_header_t* header, const uint8_t* data, bool premultiplied, int32_t x,
                                int32_t y) {
    const uint8_t* row = data + static_cast<size_t>(y) * header->stride;
    switch(header->cf) {
        case LV_COLOR_FORMAT_L8:
            return {row[x], row[x], row[x], 255};
        case LV_COLOR_FORMAT_A8:
            return {0, 0, 0, row[x]};
        case LV_COLOR_FORMAT_RGB888: {
            const uint8_t* p = row + x * 3;
            return {p[0], p[1], p[2], 255};
        }
        case LV_COLOR_FORMAT_ARGB8888: {
            const uint8_t* p = row + x * 4;
            lv_color32_t c = {p[0], p[1], p[2], p[3]};
            // Premultiplied colours are divided back by alpha and clamped at 255; blue 64 at alpha
            // 128 becomes 127. Alpha 0 and 255 leave the bytes as stored.
            if(premultiplied && c.alpha > 0 && c.alpha < 255) {
                c.blue = static_cast<uint8_t>(std::min(255, c.blue * 255 / c.alpha));
                c.green = static_cast<uint8_t>(std::min(255, c.green * 255 / c.alpha));
                c.red = static_cast<uint8_t>(std::min(255, c.red * 255 / c.alpha));
            }
            return c;
        }
        case LV_COLOR_FORMAT_XRGB8888: {
            const uint8_t* p = row + x * 4;
            return {p[0], p[1], p[2], 255};
        }
        case LV_COLOR_FORMAT_RGB565: {
            // Little-endian 16-bit value; each field is scaled to 0..255, so a 5-bit 31 becomes
            // 255 and 16 becomes 131.
            uint32_t v = row[x * 2] | (uint32_t(row[x * 2 + 1]) << 8);
            auto r = static_cast<uint8_t>(((v >> 11) & 0x1F) * 255 / 31);
            auto g = static_cast<uint8_t>(((v >> 5) & 0x3F) * 255 / 63);
            auto b = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
            return {b, g, r, 255};
        }
        case LV_COLOR_FORMAT_I1: {
            // Two ARGB8888 palette entries precede the rows.
            const uint8_t* rows = data + 8;
            const uint8_t* r1 = rows + static_cast<size_t>(y) * header->stride;
            // Bits are read most significant first: x = 10 reads byte 1 at shift 5. Rows of
            // header.stride bytes start after the 8 palette bytes.
            int idx = (r1[x / 8] >> (7 - (x % 8))) & 1;
            const uint8_t* p = data + idx * 4;
            return {p[0], p[1], p[2], p[3]};
        }
        default:
            return {0, 0, 0, 0};
    }
}

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    // 256 means 1:1; recolor_opa stays 0, so no recolouring until it is raised.
    dsc->scale_x = 256;
    dsc->scale_y = 256;
    dsc->opa = LV_OPA_COVER;
    dsc->recolor = lv_color_black();
}

// Nearest-neighbour scaling: the drawn size is header size * scale / 256 (100 pixels at scale 128
// give 50), and each target pixel maps back by * 256 / scale, which keeps source indices below w
// and h. The drawn area is the scaled image rectangle cut by `coords`, then by the layer.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    if(dsc->data == nullptr || dsc->header.w == 0 || dsc->header.h == 0) return;
    if(dsc->scale_x <= 0 || dsc->scale_y <= 0) return;
    int32_t sw = dsc->header.w * dsc->scale_x / 256;
    int32_t sh = dsc->header.h * dsc->scale_y / 256;
    if(sw <= 0 || sh <= 0) return;
    lv_area_t img = {coords->x1, coords->y1, coords->x1 + sw - 1, coords->y1 + sh - 1};
    lv_area_t a;
    if(!lv_area_intersect(&a, &img, coords)) return;
    lv_area_t clip;
    if(!clip_to_layer(layer, &a, &clip)) return;
    lv_opa_t opa = lv_opa_mix(dsc->opa, layer->opa);
    if(opa < LV_OPA_MIN) return;
    Target t = make_target(layer, dsc->blend_mode);
    bool alpha_only = dsc->header.cf == LV_COLOR_FORMAT_A8;
    // Row memcpy applies only when every per-pixel step would be an identity: RGB888 into an RGB
    // buffer, normal mode after the layer's mode is taken into account, full opacity, no
    // recolouring and 1:1 scale.
    bool same_format_copy = !alpha_only && dsc->header.cf == LV_COLOR_FORMAT_RGB888 && t.fmt == FmtRgb &&
                            t.mode == LV_BLEND_MODE_NORMAL && opa >= LV_OPA_MAX && dsc->recolor_opa < LV_OPA_MIN &&
                            dsc->scale_x == 256 && dsc->scale_y == 256;
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        int32_t sy = (y - img.y1) * 256 / dsc->scale_y;
        uint8_t* p = t.at(clip.x1, y);
        if(same_format_copy) {
            const uint8_t* src = dsc->data + static_cast<size_t>(sy) * dsc->header.stride + (clip.x1 - img.x1) * 3;
            memcpy(p, src, static_cast<size_t>(lv_area_get_width(&clip) * 3));
            continue;
        }
        for(int32_t x = clip.x1; x <= clip.x2; x++, p += t.ps) {
            int32_t sx = (x - img.x1) * 256 / dsc->scale_x;
            lv_color32_t px = lv_image_get_pixel(&dsc->header, dsc->data, dsc->premultiplied, sx, sy);
            // An opaque source pixel keeps the draw opacity as is; other alpha values scale it.
            lv_opa_t o = px.alpha >= LV_OPA_MAX ? opa : lv_opa_mix(opa, px.alpha);
            if(o < LV_OPA_MIN) continue;
            lv_color_t c = {px.blue, px.green, px.red};
            // A8 images supply only coverage, so the recolour colour is painted through them.
            if(alpha_only) {
                c = dsc->recolor;
            } else if(dsc->recolor_opa >= LV_OPA_MIN) {
                c = lv_color_mix(dsc->recolor, c, dsc->recolor_opa);
            }
            t.px(p, c, lv_color_luminance(c), o);
        }
    }
}

// Opaque and left aligned; font and text stay null, so nothing is drawn until both are set.
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->align = LV_TEXT_ALIGN_LEFT;
}

int32_t lv_draw_text_line(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, int32_t x, int32_t y, const char* txt,
                          uint32_t length, const lv_area_t* clip_in, lv_text_recolor_t* rc) {
    const lv_font_t* font = dsc->font;
    if(font == nullptr) return x;
    lv_area_t clip;
    if(!clip_to_layer(layer, clip_in, &clip)) return x;
    lv_opa_t opa = lv_opa_mix(dsc->opa, layer->opa);
    Target t = make_target(layer, dsc->blend_mode);
    // Glyph tops are placed from the baseline: with line_height 20, base_line 4 and y 0 the
    // baseline is 16, so a 10-row glyph with ofs_y 0 covers rows 6..15.
    int32_t baseline = y + font->line_height - font->base_line;
    lv_text_recolor_t local_rc{};
    if(rc == nullptr) rc = &local_rc;
    uint32_t i = 0;
    int32_t pen = x;
    bool first = true;
    while(i < length && txt[i] != 0) {
        // Recolour markup is consumed without drawing; `rc` keeps the colour state across lines
        // and calls.
        if((dsc->flag & LV_TEXT_FLAG_RECOLOR) != 0 && lv_text_recolor_step(txt, &i, rc)) continue;
        uint32_t cp = lv_text_utf8_next(txt, &i);
        if(cp == '\n' || cp == '\r') continue;
        // Letter spacing goes between glyphs only, not before the first one.
        if(!first) pen += dsc->letter_space;
        first = false;
        lv_font_glyph_dsc_t g;
        lv_font_get_glyph_dsc(font, cp, &g);
        if(g.box_w > 0 && g.box_h > 0 && opa >= LV_OPA_MIN) {
            const uint8_t* bitmap = lv_font_get_glyph_bitmap(font, cp);
            int32_t gx = pen + g.ofs_x;
            int32_t gy = baseline - g.ofs_y - g.box_h;
            lv_color_t c = rc->active ? rc->color : dsc->color;
            uint8_t lum = lv_color_luminance(c);
            if(bitmap != nullptr && gx <= clip.x2 && gx + g.box_w > clip.x1 && gy <= clip.y2 && gy + g.box_h > clip.y1) {
                // Loops start at the first glyph row and column inside the clip and stop at its
                // far edge.
                for(int32_t yy = std::max(0, clip.y1 - gy); yy < g.box_h && gy + yy <= clip.y2; yy++) {
                    for(int32_t xx = std::max(0, clip.x1 - gx); xx < g.box_w && gx + xx <= clip.x2; xx++) {
                        uint8_t cov = lv_font_get_glyph_pixel(font, &g, bitmap, static_cast<uint32_t>(xx),
                                                              static_cast<uint32_t>(yy));
                        if(cov == 0) continue;
                        lv_opa_t o = lv_opa_mix(opa, cov);
                        if(o < LV_OPA_MIN) continue;
                        t.px(t.at(gx + xx, gy + yy), c, lum, o);
                    }
                }
            }
        }
        // The pen advances even for empty or invisible glyphs, so spacing stays the same at any
        // opacity.
        pen += g.adv_w;
    }
    return pen;
}

// Lines are laid out from the top while their start is at or above the clip bottom. Each line's
// byte count from lv_text_get_next_line includes its line break; the break is not drawn, and
// trailing spaces are left out only of the width used for alignment.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    if(dsc->text == nullptr || dsc->font == nullptr) return;
    lv_area_t clip;
    if(!lv_area_intersect(&clip, coords, &layer->clip_area)) return;
    int32_t w = lv_area_get_width(coords);
    int32_t max_w = (dsc->flag & LV_TEXT_FLAG_EXPAND) != 0 ? LV_COORD_MAX : w;
    int32_t line_h = lv_font_get_line_height(dsc->font);
    int32_t y = coords->y1 + dsc->ofs_y;
    const char* txt = dsc->text;
    uint32_t pos = 0;
    lv_text_recolor_t rc{};
    while(txt[pos] != 0 && y <= clip.y2) {
        uint32_t n = lv_text_get_next_line(txt + pos, dsc->font, dsc->letter_space, max_w, dsc->flag);
        uint32_t shown = n;
        while(shown > 0 && (txt[pos + shown - 1] == '\n' || txt[pos + shown - 1] == '\r')) shown--;
        if(y + line_h > clip.y1) {
            uint32_t trimmed = shown;
            while(trimmed > 0 && txt[pos + trimmed - 1] == ' ') trimmed--;
            int32_t lw = lv_text_get_width_with_flags(txt + pos, trimmed, dsc->font, dsc->letter_space, dsc->flag);
            int32_t x = coords->x1 + dsc->ofs_x;
            if(dsc->align == LV_TEXT_ALIGN_CENTER) x += (w - lw) / 2;
            if(dsc->align == LV_TEXT_ALIGN_RIGHT) x += w - lw;
            lv_draw_text_line(layer, dsc, x, y, txt + pos, shown, &clip, &rc);
        } else {
            // Keep the colour state of lines above the clip area.
            for(uint32_t i = 0; i < shown;) {
                if((dsc->flag & LV_TEXT_FLAG_RECOLOR) != 0 && lv_text_recolor_step(txt + pos, &i, &rc)) continue;
                lv_text_utf8_next(txt + pos, &i);
            }
        }
        pos += n;
        y += line_h + dsc->line_space;
    }
}

// One pixel wide and opaque; the rest is zeroed.
void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
}

// Bresenham stepping with dy kept negative, so err = dx + dy covers every octant. At each point a
// w by w square is drawn through lv_draw_rect, which gives square ends.
void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc) {
    int32_t x0 = dsc->p1.x;
    int32_t y0 = dsc->p1.y;
    int32_t x1 = dsc->p2.x;
    int32_t y1 = dsc->p2.y;
    int32_t dx = std::abs(x1 - x0);
    int32_t dy = -std::abs(y1 - y0);
    int32_t sx = x0 < x1 ? 1 : -1;
    int32_t sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    int32_t w = std::max<int32_t>(1, dsc->width);
    // Centres the square on the point: w 3 spans x0-1..x0+1, while an even w 4 spans x0-1..x0+2,
    // one extra pixel right and down.
    int32_t lo = (w - 1) / 2;
    lv_draw_rect_dsc_t r;
    lv_draw_rect_dsc_init(&r);
    r.bg_color = dsc->color;
    r.bg_opa = dsc->opa;
    r.blend_mode = dsc->blend_mode;
    while(true) {
        lv_area_t a = {x0 - lo, y0 - lo, x0 - lo + w - 1, y0 - lo + w - 1};
        lv_draw_rect(layer, &r, &a);
        if(x0 == x1 && y0 == y1) break;
        int32_t e2 = 2 * err;
        // Step in x when the error allows; both branches fire on a diagonal step.
        if(e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if(e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}
