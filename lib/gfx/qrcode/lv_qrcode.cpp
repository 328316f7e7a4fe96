/*
 * Implements a QR code widget on the object system. lv_qrcode_update encodes bytes with
 * libqrencode into a grid of modules, and the draw event paints that grid. The widget struct
 * starts with its base object, so one pointer serves as both. qr_constructor and qr_destructor own
 * the heap vector of modules. A size change goes through layout, because the object's own size is
 * the code size, while colour and data changes only invalidate the drawing.
 */
#include "gfx/qrcode/lv_qrcode.h"

#include <qrencode.h>

#include <cstring>
#include <string>

#include "gfx/draw/lv_draw.h"
#include "zova/core/check.h"

namespace {

// Checks the class before casting. The const_cast lets the const getters share this helper.
lv_qrcode_t* as_qr(const lv_obj_t* obj) {
    zova_check(obj != nullptr && lv_obj_has_class(obj, &lv_qrcode_class));
    return reinterpret_cast<lv_qrcode_t*>(const_cast<lv_obj_t*>(obj));
}

void qr_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* qr = reinterpret_cast<lv_qrcode_t*>(obj);
    qr->size = 100;
    qr->dark_color = lv_color_black();
    qr->light_color = lv_color_white();
    qr->pixels = new std::vector<uint8_t>();
    // The code is display only: it takes no input and does not scroll.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void qr_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* qr = reinterpret_cast<lv_qrcode_t*>(obj);
    delete qr->pixels;
    qr->pixels = nullptr;
}

void qr_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_event_base(class_p, e);
    lv_obj_t* obj = lv_event_get_current_target(e);
    auto* qr = reinterpret_cast<lv_qrcode_t*>(obj);
    // The class uses LV_SIZE_CONTENT for width and height, so this reply makes the object size x
    // size pixels.
    if(e->code == LV_EVENT_GET_SELF_SIZE) {
        *static_cast<lv_point_t*>(e->param) = {qr->size, qr->size};
        return;
    }
    if(e->code != LV_EVENT_DRAW_MAIN) return;
    lv_layer_t* layer = lv_event_get_layer(e);
    // Drawing starts inside the left and top padding.
    int32_t x0 = obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
    int32_t y0 = obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    lv_area_t box = {x0, y0, x0 + qr->size - 1, y0 + qr->size - 1};
    // The whole square gets the light colour first, and the modules only add dark squares on top.
    lv_draw_fill(layer, &box, qr->light_color, LV_OPA_COVER);
    if(qr->modules == 0) return;
    // Each module gets whole pixels and the leftover is split around the code. Size 100 with 21
    // modules gives scale 4 and offset 8; size 33 with 29 modules gives scale 1 and offset 2.
    int32_t scale = qr->size / qr->modules;
    int32_t ofs = (qr->size - scale * qr->modules) / 2;
    for(int32_t y = 0; y < qr->modules; y++) {
        for(int32_t x = 0; x < qr->modules; x++) {
            if((*qr->pixels)[static_cast<size_t>(y * qr->modules + x)] == 0) continue;
            lv_area_t m = {x0 + ofs + x * scale, y0 + ofs + y * scale, x0 + ofs + (x + 1) * scale - 1,
                           y0 + ofs + (y + 1) * scale - 1};
            lv_draw_fill(layer, &m, qr->dark_color, LV_OPA_COVER);
        }
    }
}

}  // namespace

const lv_obj_class_t lv_qrcode_class = {
    &lv_obj_class, qr_constructor, qr_destructor, qr_event, LV_SIZE_CONTENT, LV_SIZE_CONTENT, sizeof(lv_qrcode_t),
    "lv_qrcode", nullptr,
};

lv_obj_t* lv_qrcode_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_qrcode_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_qrcode_set_size(lv_obj_t* obj, int32_t size) {
    lv_qrcode_t* qr = as_qr(obj);
    zova_check(size > 0);
    qr->size = size;
    lv_obj_mark_layout_as_dirty(obj);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color) {
    as_qr(obj)->dark_color = color;
    lv_obj_invalidate(obj);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color) {
    as_qr(obj)->light_color = color;
    lv_obj_invalidate(obj);
}

lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t len) {
    lv_qrcode_t* qr = as_qr(obj);
    zova_check(data != nullptr || len == 0);
    // The code is emptied before encoding, so every failure below leaves an empty code.
    qr->modules = 0;
    qr->pixels->clear();
    lv_obj_invalidate(obj);
    const auto* bytes = static_cast<const uint8_t*>(data);
    QRcode* code = nullptr;
    // A NUL byte would end a C string, so such data goes to the raw 8-bit encoder. An empty input
    // encodes nothing and is refused.
    if(len > 0 && memchr(bytes, 0, len) == nullptr) {
        // Text: let the encoder pick numeric, alphanumeric or byte segments for the shortest code.
        std::string text(reinterpret_cast<const char*>(bytes), len);
        // Version 0 lets the encoder take the smallest version that holds the text. The
        // std::string copy supplies the terminator that the C call needs.
        code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    } else if(len > 0) {
        code = QRcode_encodeData(static_cast<int>(len), bytes, 0, QR_ECLEVEL_M);
    }
    if(code == nullptr) return LV_RESULT_INVALID;
    int32_t n = code->width;
    // A code with more modules than pixels would give a scale of 0.
    if(n > qr->size) {
        QRcode_free(code);
        return LV_RESULT_INVALID;
    }
    qr->pixels->resize(static_cast<size_t>(n * n));
    // Bit 0 of each libqrencode byte is the dark flag, and the other bits are dropped.
    for(int32_t i = 0; i < n * n; i++) (*qr->pixels)[static_cast<size_t>(i)] = code->data[i] & 1;
    qr->modules = n;
    QRcode_free(code);
    return LV_RESULT_OK;
}

int32_t lv_qrcode_get_module_count(const lv_obj_t* obj) { return as_qr(obj)->modules; }

bool lv_qrcode_get_module(const lv_obj_t* obj, int32_t x, int32_t y) {
    lv_qrcode_t* qr = as_qr(obj);
    // An empty code has 0 modules, so any query on it fails this check.
    zova_check(x >= 0 && y >= 0 && x < qr->modules && y < qr->modules);
    return (*qr->pixels)[static_cast<size_t>(y * qr->modules + x)] != 0;
}
