// Test helper: encodes 8-bit PNG files in memory (gray 0, truecolour 2, gray+alpha 4, RGBA 6),
// optionally with a tRNS colour key.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// `pixels`: width * height pixels of the colour type's channels, 8 bits each, rows packed.
inline std::string png_encode(uint32_t width, uint32_t height, uint8_t color_type,
                              const std::string& pixels,
                              std::optional<spng_trns> trns = std::nullopt) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = color_type;
    spng_set_ihdr(ctx, &ihdr);
    if(trns) spng_set_trns(ctx, &*trns);
    std::string out;
    if(spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t len = 0;
        int err = 0;
        void* buf = spng_get_png_buffer(ctx, &len, &err);
        if(buf) out.assign(static_cast<const char*>(buf), len);
        free(buf);
    }
    spng_ctx_free(ctx);
    return out;
}
