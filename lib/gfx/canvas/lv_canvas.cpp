/*
 * Implements a canvas object class built on lv_image_class. Each canvas keeps an image descriptor
 * that points at a caller-owned pixel buffer and hands it to lv_image_set_src, so the image code
 * draws it. lv_canvas_set_buffer must come first: pixel writes and fills return early, and reads
 * and layers fail a check, while dsc.data is null. Pixels are located by pixel_at from the stored
 * stride and pixel size, and written by write_px according to the colour format. Only
 * lv_canvas_finish_layer asks for a redraw.
 */
#include "gfx/canvas/lv_canvas.h"

#include <cstring>

#include "zova/core/check.h"

namespace {

// Fails a check unless the object is a canvas. The cast works because lv_canvas_t starts with its
// lv_image_t; const is dropped so read-only callers still reach dsc.
lv_canvas_t* as_canvas(const lv_obj_t* obj) {
    zova_check(obj != nullptr && lv_obj_has_class(obj, &lv_canvas_class));
    return reinterpret_cast<lv_canvas_t*>(const_cast<lv_obj_t*>(obj));
}

// Byte address of (x, y): row y starts at y * stride and pixel x at x * pixel size. For a 20-wide
// RGB888 buffer, (3, 2) is 2 * 60 + 3 * 3 = 129. There is no bounds check; callers check first.
uint8_t* pixel_at(lv_canvas_t* c, int32_t x, int32_t y) {
    auto* data = const_cast<uint8_t*>(c->dsc.data);
    return data + static_cast<size_t>(y) * c->dsc.header.stride +
           static_cast<size_t>(x) * lv_color_format_get_size(static_cast<lv_color_format_t>(c->dsc.header.cf));
}

// ARGB8888 overwrites all four bytes and stores opa as alpha without blending. L8 mixes over the
// old grey and keeps the luminance. Any other format (RGB888 here) mixes over the old three bytes,
// stored blue, green, red.
void write_px(lv_canvas_t* c, uint8_t* p, lv_color_t color, lv_opa_t opa) {
    switch(c->dsc.header.cf) {
        case LV_COLOR_FORMAT_ARGB8888:
            p[0] = color.blue;
            p[1] = color.green;
            p[2] = color.red;
            p[3] = opa;
            break;
        case LV_COLOR_FORMAT_L8:
            p[0] = lv_color_luminance(lv_color_mix(color, lv_color_make(p[0], p[0], p[0]), opa));
            break;
        default: {
            lv_color_t mixed = lv_color_mix(color, {p[0], p[1], p[2]}, opa);
            p[0] = mixed.blue;
            p[1] = mixed.green;
            p[2] = mixed.red;
            break;
        }
    }
}

}  // namespace

// Allocates sizeof(lv_canvas_t) per object, so the descriptor lives inside the object; both sizes
// default to content.
const lv_obj_class_t lv_canvas_class = {
    &lv_image_class, nullptr, nullptr, nullptr, LV_SIZE_CONTENT, LV_SIZE_CONTENT, sizeof(lv_canvas_t), "lv_canvas",
    nullptr,
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_canvas_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    lv_canvas_t* c = as_canvas(obj);
    // The header holds width, height and stride as 16-bit fields, hence the 0xFFFF limit.
    zova_check(buf != nullptr && w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF);
    zova_check(cf == LV_COLOR_FORMAT_RGB888 || cf == LV_COLOR_FORMAT_L8 || cf == LV_COLOR_FORMAT_ARGB8888);
    uint32_t stride = static_cast<uint32_t>(w) * lv_color_format_get_size(cf);
    // Kept so a premultiplied flag set before the buffer survives the new header.
    uint16_t flags = c->dsc.header.flags;
    c->dsc.header = {LV_IMAGE_HEADER_MAGIC, cf, flags, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                     static_cast<uint16_t>(stride), 0};
    c->dsc.data = static_cast<const uint8_t*>(buf);
    // A 20 x 14 RGB888 buffer gives stride 60 and data_size 840.
    c->dsc.data_size = stride * static_cast<uint32_t>(h);
    lv_image_set_src(obj, &c->dsc);
}

void lv_canvas_set_premultiplied(lv_obj_t* obj, bool premultiplied) {
    lv_canvas_t* c = as_canvas(obj);
    if(premultiplied) {
        c->dsc.header.flags |= LV_IMAGE_FLAGS_PREMULTIPLIED;
    } else {
        c->dsc.header.flags &= static_cast<uint16_t>(~LV_IMAGE_FLAGS_PREMULTIPLIED);
    }
    // Re-sets the source so the image sees the changed header; with no buffer, only the flag
    // changes.
    if(c->dsc.data != nullptr) lv_image_set_src(obj, &c->dsc);
}

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* c = as_canvas(obj);
    if(c->dsc.data == nullptr || x < 0 || y < 0 || x >= c->dsc.header.w || y >= c->dsc.header.h) return;
    write_px(c, pixel_at(c, x, y), color, opa);
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_canvas_t* c = as_canvas(obj);
    // Unlike set_px, an unset buffer or a position outside it is fatal here.
    zova_check(c->dsc.data != nullptr && x >= 0 && y >= 0 && x < c->dsc.header.w && y < c->dsc.header.h);
    return lv_image_get_pixel(&c->dsc.header, c->dsc.data, false, x, y);
}

void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* c = as_canvas(obj);
    if(c->dsc.data == nullptr) return;
    for(int32_t y = 0; y < c->dsc.header.h; y++) {
        for(int32_t x = 0; x < c->dsc.header.w; x++) {
            uint8_t* p = pixel_at(c, x, y);
            // Zeroing first makes every format blend over black, e.g. RGB888 at half opacity gives
            // half the colour.
            memset(p, 0, lv_color_format_get_size(static_cast<lv_color_format_t>(c->dsc.header.cf)));
            write_px(c, p, color, opa);
        }
    }
}

lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj) { return &as_canvas(obj)->dsc; }
const void* lv_canvas_get_buf(lv_obj_t* obj) { return as_canvas(obj)->dsc.data; }

void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer) {
    lv_canvas_t* c = as_canvas(obj);
    zova_check(c->dsc.data != nullptr);
    // Mirrors the descriptor's header, including the premultiplied flag, so layer drawing writes
    // straight into the canvas buffer.
    lv_draw_buf_t buf{const_cast<uint8_t*>(c->dsc.data), static_cast<lv_color_format_t>(c->dsc.header.cf),
                      c->dsc.header.w, c->dsc.header.h, c->dsc.header.stride,
                      (c->dsc.header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED) != 0};
    lv_layer_init_for_buf(layer, &buf);
}

// The layer argument is unused; invalidating the object is what schedules the redraw.
void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t*) { lv_obj_invalidate(obj); }
