// Image decoding: turns an image source into pixels the renderer can draw.
//
// A source is either a path ("/ext/x.bin", "/ext/x.png", optionally with a capital drive letter
// and colon: "C:/ext/x.bin") read through lv_fs, or an lv_image_dsc_t* in memory. Decoded colour
// formats: L8, A8, RGB888, ARGB8888, XRGB8888, RGB565, I1 as stored (".bin" files), RGB888 or
// ARGB8888 for PNG files (ARGB8888 when the PNG has alpha or transparency).
#pragma once

#include <cstdint>

#include "gfx/image/lv_image_dsc.h"

// Decoded pixels. `data` holds the palette (I1) then header.h rows of header.stride bytes;
// `owned` is non-null when the decoder allocated `data` (released by lv_image_decoder_close).
struct lv_image_decoded_t {
    lv_image_header_t header;
    const uint8_t* data;
    uint32_t data_size;
    void* owned;
};

enum lv_image_src_t { LV_IMAGE_SRC_VARIABLE, LV_IMAGE_SRC_FILE, LV_IMAGE_SRC_UNKNOWN };

// Largest width or height the decoder accepts from any source.
inline constexpr uint32_t LV_IMAGE_DECODER_MAX_SIDE = 4096;

// What `src` is: a pointer to an lv_image_dsc_t (its first byte is LV_IMAGE_HEADER_MAGIC) or a
// NUL-terminated path. Null or anything else: LV_IMAGE_SRC_UNKNOWN.
lv_image_src_t lv_image_src_get_type(const void* src);

// Reads only the header of `src` (width, height, colour format, stride). False when the source
// is missing, unreadable or not an image this decoder accepts.
bool lv_image_decoder_get_info(const void* src, lv_image_header_t* header);

// Decodes `src` into `decoded`. Memory images are not copied. False (and `decoded` cleared) on
// any failure, which is logged once per call.
bool lv_image_decoder_open(const void* src, lv_image_decoded_t* decoded);

// Releases what lv_image_decoder_open allocated; safe on a cleared or already closed record.
void lv_image_decoder_close(lv_image_decoded_t* decoded);
