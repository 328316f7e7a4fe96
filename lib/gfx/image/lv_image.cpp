/*
 * Implements the image object class, which keeps its picture decoded for as long as it holds a
 * source. Setting a source first copies a file path, then tears down the previous decode through
 * release, then opens the decoder immediately, so the header and pixels sit in the object until
 * the next source or deletion. The object's content size comes from the decoded width and height
 * scaled in 256ths. The main draw event passes the decoded pixels, the scale and the three image
 * styles to the image drawer. release is the one teardown path, shared by the destructor and every
 * source change.
 */
#include "gfx/image/lv_image.h"

#include <cstring>

#include "gfx/draw/lv_draw.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

// Every public accessor goes through this check, so passing a label or any other class to an image
// function fails the check.
lv_image_t* as_image(const lv_obj_t* obj) {
    zova_check(obj != nullptr && lv_obj_has_class(obj, &lv_image_class));
    return reinterpret_cast<lv_image_t*>(const_cast<lv_obj_t*>(obj));
}

// The decoder is closed only after a successful open; zeroing afterwards makes lv_image_get_header
// return an all-zero header while nothing is loaded.
void release(lv_image_t* img) {
    if(img->loaded) lv_image_decoder_close(&img->decoded);
    memset(&img->decoded, 0, sizeof(img->decoded));
    img->loaded = false;
    zova_free(img->src_path);
    img->src_path = nullptr;
    img->src = nullptr;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
}

void image_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* img = reinterpret_cast<lv_image_t*>(obj);
    // 256 is 1:1, so a fresh image is sized exactly like its picture.
    img->scale = LV_SCALE_NONE;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void image_destructor(const lv_obj_class_t*, lv_obj_t* obj) { release(reinterpret_cast<lv_image_t*>(obj)); }

void image_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_event_base(class_p, e);
    lv_obj_t* obj = lv_event_get_current_target(e);
    auto* img = reinterpret_cast<lv_image_t*>(obj);
    if(e->code == LV_EVENT_GET_SELF_SIZE) {
        auto* size = static_cast<lv_point_t*>(e->param);
        // Width and height are truncated in 256ths: an 8 px picture at scale 128 is 4 px and at
        // 512 is 16 px; an unloaded image reports 0 x 0.
        if(img->loaded) {
            *size = {img->decoded.header.w * img->scale / 256, img->decoded.header.h * img->scale / 256};
        } else {
            *size = {0, 0};
        }
    } else if(e->code == LV_EVENT_DRAW_MAIN && img->loaded) {
        lv_draw_image_dsc_t dsc;
        lv_draw_image_dsc_init(&dsc);
        dsc.header = img->decoded.header;
        dsc.data = img->decoded.data;
        dsc.premultiplied = (img->decoded.header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED) != 0;
        dsc.scale_x = img->scale;
        dsc.scale_y = img->scale;
        dsc.opa = lv_obj_get_style_image_opa(obj, LV_PART_MAIN);
        dsc.recolor = lv_obj_get_style_image_recolor(obj, LV_PART_MAIN);
        dsc.recolor_opa = lv_obj_get_style_image_recolor_opa(obj, LV_PART_MAIN);
        // The target area is the object's box minus its padding, so padding shifts the picture's
        // top-left corner.
        lv_area_t a = {obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN),
                       obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN),
                       obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN),
                       obj->coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN)};
        lv_draw_image(lv_event_get_layer(e), &dsc, &a);
    }
}

}  // namespace

const lv_obj_class_t lv_image_class = {
    &lv_obj_class, image_constructor, image_destructor, image_event, LV_SIZE_CONTENT, LV_SIZE_CONTENT,
    sizeof(lv_image_t), "lv_image", nullptr,
};

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_image_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    lv_image_t* img = as_image(obj);
    // Copy a path before releasing: the caller may pass the image's own path back.
    lv_image_src_t type = lv_image_src_get_type(src);
    char* path = type == LV_IMAGE_SRC_FILE ? zova_strdup(static_cast<const char*>(src)) : nullptr;
    release(img);
    img->src_type = type;
    img->src_path = path;
    // A file source is stored as the owned copy and a descriptor by the caller's pointer; any
    // other type, including null, leaves src null so nothing is opened and loaded stays false from
    // release.
    img->src = path != nullptr ? path : (type == LV_IMAGE_SRC_VARIABLE ? src : nullptr);
    if(img->src != nullptr) img->loaded = lv_image_decoder_open(img->src, &img->decoded);
    // The content size depends on the decoded header, so the layout must be measured again even
    // when decoding failed.
    lv_obj_mark_layout_as_dirty(obj);
}

const void* lv_image_get_src(const lv_obj_t* obj) { return as_image(obj)->src; }
bool lv_image_is_loaded(const lv_obj_t* obj) { return as_image(obj)->loaded; }

void lv_image_set_scale(lv_obj_t* obj, uint32_t scale) {
    lv_image_t* img = as_image(obj);
    // Scale must be 1..65535; 0 would make every image 0 wide, and larger values do not fit the
    // 256ths arithmetic used for sizing.
    zova_check(scale > 0 && scale < 0x10000);
    img->scale = static_cast<int32_t>(scale);
    lv_obj_mark_layout_as_dirty(obj);
}

int32_t lv_image_get_scale(const lv_obj_t* obj) { return as_image(obj)->scale; }
const lv_image_header_t* lv_image_get_header(const lv_obj_t* obj) { return &as_image(obj)->decoded.header; }
