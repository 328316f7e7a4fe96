// Image descriptors: pixels in memory with the header of the version 9 binary image format.
#pragma once

#include <cstdint>

// Colour format codes (the values stored in image files).
enum lv_color_format_t : uint8_t {
    LV_COLOR_FORMAT_UNKNOWN = 0x00,
    LV_COLOR_FORMAT_L8 = 0x06,        // one byte of luminance
    LV_COLOR_FORMAT_I1 = 0x07,        // 1-bit indexed, 2-entry ARGB8888 palette before the rows
    LV_COLOR_FORMAT_A8 = 0x0E,        // one byte of alpha
    LV_COLOR_FORMAT_RGB888 = 0x0F,    // bytes blue, green, red
    LV_COLOR_FORMAT_ARGB8888 = 0x10,  // bytes blue, green, red, alpha
    LV_COLOR_FORMAT_XRGB8888 = 0x11,  // bytes blue, green, red, ignored
    LV_COLOR_FORMAT_RGB565 = 0x12,    // 16-bit little-endian, red in the high bits
};

inline constexpr uint8_t LV_IMAGE_HEADER_MAGIC = 0x19;
inline constexpr uint16_t LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001;  // ARGB8888 colours multiplied by alpha
inline constexpr uint16_t LV_IMAGE_FLAGS_COMPRESSED = 0x0008;

// The 12-byte header, laid out as in the file (little-endian fields).
struct lv_image_header_t {
    uint8_t magic;   // LV_IMAGE_HEADER_MAGIC
    uint8_t cf;      // lv_color_format_t
    uint16_t flags;  // LV_IMAGE_FLAGS_*
    uint16_t w;
    uint16_t h;
    uint16_t stride;  // bytes per row
    uint16_t reserved_2;
};
static_assert(sizeof(lv_image_header_t) == 12);

// An image in memory. `data` holds the palette (indexed formats) then stride * h bytes of rows.
struct lv_image_dsc_t {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
};
