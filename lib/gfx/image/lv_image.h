// Image objects: show a picture from a file path or an lv_image_dsc_t in memory, decoded
// through the image decoder when the source is set. Styles: image_opa, image_recolor and
// image_recolor_opa (A8 pictures are drawn in the recolour colour). Scaling is
// nearest-neighbour; the object is as large as the scaled picture unless sized otherwise, and
// the picture sits at its top-left content corner.
#pragma once

#include <cstdint>

#include "gfx/core/lv_obj.h"
#include "gfx/decoder/lv_image_decoder.h"

inline constexpr int32_t LV_SCALE_NONE = 256;

struct lv_image_t {
    lv_obj_t obj;
    char* src_path;             // copy of a file source
    const void* src;            // the source as given (or src_path)
    lv_image_src_t src_type;
    lv_image_decoded_t decoded;
    bool loaded;
    int32_t scale;
};

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
// A path (copied) or an lv_image_dsc_t* (referenced: keep it alive). Null clears the image.
// When the source cannot be decoded the image is empty (0 x 0) and the decoder logs why.
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(const lv_obj_t* obj);
// True when the current source was decoded.
bool lv_image_is_loaded(const lv_obj_t* obj);
// 256 is 1:1, 512 twice the size.
void lv_image_set_scale(lv_obj_t* obj, uint32_t scale);
int32_t lv_image_get_scale(const lv_obj_t* obj);
// The decoded picture's header (zeroed when nothing is loaded).
const lv_image_header_t* lv_image_get_header(const lv_obj_t* obj);
