// QR code: encodes a text (error correction level M, the smallest symbol version that holds
// it, modes chosen for the shortest code) and draws it in a square of `size` pixels: every
// module becomes an equal square of size / modules pixels, centred, with the light colour
// around it. A code with more modules than pixels is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/core/lv_obj.h"

struct lv_qrcode_t {
    lv_obj_t obj;
    int32_t size;
    lv_color_t dark_color;
    lv_color_t light_color;
    int32_t modules;               // per side, 0 when empty
    std::vector<uint8_t>* pixels;  // modules x modules, 1 = dark
};

extern const lv_obj_class_t lv_qrcode_class;

// An empty code of 100 x 100 pixels, black on white.
lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
// Encodes `len` bytes of `data`. LV_RESULT_INVALID (and an empty code) when the data is too
// long for any QR code or needs more modules than the size has pixels.
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t len);
// Modules per side of the current code (0: empty).
int32_t lv_qrcode_get_module_count(const lv_obj_t* obj);
// Whether module (x, y) is dark.
bool lv_qrcode_get_module(const lv_obj_t* obj, int32_t x, int32_t y);
