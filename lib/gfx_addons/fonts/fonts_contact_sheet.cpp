// Writes every built-in font's sample text into one grey PNG, scaled up, so that people can check
// the fonts by eye. Each font shows its name, then its sample lines white on black, then a 72x16
// and a 160x80 frame with text as it would fill the two panels.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx_addons/fonts/font_sample.h"
#include "gfx_addons/fonts/fonts.h"

namespace {

// Greyscale image stored row-major, width times height, where 0 is black. main sizes it before
// drawing anything.
struct Canvas {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> grey;

    // Copies the sample's nonzero coverage to (x0, y0), scaled to `level`: coverage 255 at level
    // 110 gives 110. Zero coverage is skipped, so frame lines under the sample stay visible.
    // max_width and max_height crop the sample before the canvas bounds clip it.
    void blit(const FontSample& sample, uint32_t x0, uint32_t y0, uint8_t level,
              uint32_t max_width = UINT32_MAX, uint32_t max_height = UINT32_MAX) {
        for(uint32_t y = 0; y < std::min(sample.height, max_height); y++) {
            for(uint32_t x = 0; x < std::min(sample.width, max_width); x++) {
                uint32_t cx = x0 + x, cy = y0 + y;
                if(cx >= width || cy >= height) continue;
                uint8_t v = sample.coverage[size_t{y} * sample.width + x];
                if(v) grey[size_t{cy} * width + cx] = static_cast<uint8_t>(v * level / 255);
            }
        }
    }
    // The border runs one pixel outside the w by h area, so the whole interior is left for
    // content. For example, frame(4, y, 72, 16) draws columns 3 and 76.
    void frame(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t level) {
        for(uint32_t x = x0 - 1; x <= x0 + w; x++) {
            set(x, y0 - 1, level);
            set(x, y0 + h, level);
        }
        for(uint32_t y = y0 - 1; y <= y0 + h; y++) {
            set(x0 - 1, y, level);
            set(x0 + w, y, level);
        }
    }
    // Points outside the canvas are ignored, so frame and blit can draw near the edges without
    // checking.
    void set(uint32_t x, uint32_t y, uint8_t level) {
        if(x < width && y < height) grey[size_t{y} * width + x] = level;
    }
};

bool write_png(const char* path, const Canvas& canvas, uint32_t scale) {
    uint32_t w = canvas.width * scale, h = canvas.height * scale;
    std::vector<uint8_t> pixels(size_t{w} * h);
    for(uint32_t y = 0; y < h; y++) {
        // Nearest-neighbour enlargement: each canvas pixel becomes a scale by scale block. With
        // scale 3, output column 7 reads canvas column 7 / 3 = 2.
        for(uint32_t x = 0; x < w; x++) pixels[size_t{y} * w + x] = canvas.grey[size_t{y / scale} * canvas.width + x / scale];
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // The encoder writes into memory, and the whole PNG is collected once SPNG_ENCODE_FINALIZE
    // completes.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx, &ihdr);
    int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // The buffer is taken only when encoding succeeded. spng_get_png_buffer also reports its own
    // failure through `error`, and the caller then owns the buffer and releases it with std::free.
    void* png = error ? nullptr : spng_get_png_buffer(ctx, &size, &error);
    spng_ctx_free(ctx);
    if(png == nullptr) {
        std::fprintf(stderr, "fonts_contact_sheet: %s\n", spng_strerror(error));
        return false;
    }
    FILE* out = std::fopen(path, "wb");
    bool ok = out != nullptr && std::fwrite(png, 1, size, out) == size;
    // fclose can fail while flushing buffered data, so a failed close also counts as a failed
    // write.
    if(out != nullptr) ok = std::fclose(out) == 0 && ok;
    std::free(png);
    if(!ok) std::fprintf(stderr, "fonts_contact_sheet: cannot write %s\n", path);
    return ok;
}

const lv_font_t* const fonts[] = {
    &lv_font_ark_numerals_condensed_10, &lv_font_ark_numerals_regular_10,
    &lv_font_ark_numerals_small_10, &lv_font_ark_regular_10, &lv_font_ark_regular_12,
    &lv_font_ark_regular_20, &lv_font_bf_4x5, &lv_font_bf_5x7_condensed_numerals, &lv_font_bf_5x7,
    &lv_font_bf_7x10, &lv_font_cubic_12, &lv_font_somybmp_7, &lv_font_tiny_6, &lv_font_tiny5_8,
};

const char* const lines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "0123456789 12:34 10:59:07 3/4 \xE2\x96\xB9 \xE2\x97\x83 \xE2\x88\x9E caf\xC3\xA9",
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
};
const char* const front_text = "25:00 \xE2\x96\xB9 WORK";
const char* const back_text = "\xE2\x96\xB9 Wi-Fi";

uint32_t block_height(const lv_font_t* font) {
    // Vertical space for one font's block: 9 rows for the name drawn in the 7-row 5x7 font, one
    // line_height per sample line, a 4-row gap, the 80-row back panel and an 8-row gap. main
    // relies on these same offsets (text_y = y + 9, panel_y = text_y + 4), so the two must change
    // together.
    return 9 + font->line_height * std::size(lines) + 4 + 80 + 8;
}

}  // namespace

// fonts_contact_sheet <out.png> [scale] [name filter]: the filter keeps fonts whose name has it.
int main(int argc, char** argv) {
    if(argc < 2) {
        std::fprintf(stderr, "usage: fonts_contact_sheet <out.png> [scale] [name filter]\n");
        return 2;
    }
    // atoi returns 0 for text that is not a number, and a negative value becomes a large unsigned
    // number. Both fall outside 1..8 and so become 3.
    uint32_t scale = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 3;
    if(scale < 1 || scale > 8) scale = 3;
    std::vector<const lv_font_t*> chosen;
    for(const lv_font_t* font : fonts) {
        // The filter is a substring match on the font's name; without a third argument every font
        // is kept.
        if(argc <= 3 || std::string(font->name).find(argv[3]) != std::string::npos) chosen.push_back(font);
    }

    const uint32_t margin = 4;
    // The width starts at the two panels side by side (72 + 8 + 160 = 240) and grows to the widest
    // sample line. The height starts at the top margin and then gains one block per chosen font.
    Canvas canvas{72 + 160 + 8, margin, {}};
    for(const lv_font_t* font : chosen) {
        for(const char* line : lines) canvas.width = std::max(canvas.width, font_sample_render(font, line).width);
        canvas.height += block_height(font);
    }
    canvas.width += 2 * margin;
    canvas.grey.assign(size_t{canvas.width} * canvas.height, 0);

    uint32_t y = margin;
    for(const lv_font_t* font : chosen) {
        // Each font is labelled with its own name, drawn in 5x7 at grey level 110 so that the
        // label stands apart from the white samples.
        canvas.blit(font_sample_render(&lv_font_bf_5x7, font->name), margin, y, 110);
        uint32_t text_y = y + 9;
        for(const char* line : lines) {
            canvas.blit(font_sample_render(font, line), margin, text_y, 255);
            text_y += font->line_height;
        }
        uint32_t panel_y = text_y + 4;
        canvas.frame(margin, panel_y, 72, 16, 70);
        // Centres the text vertically in the 16-row front panel: a 10-row font starts (16 - 10) /
        // 2 = 3 rows down. A 20-row font starts at the top and is cut to 16 rows by blit.
        uint32_t front_y = panel_y + (16 - std::min<uint32_t>(16, font->line_height)) / 2;
        canvas.blit(font_sample_render(font, front_text), margin, front_y, 255, 72, 16);
        uint32_t back_x = margin + 72 + 8;
        canvas.frame(back_x, panel_y, 160, 80, 70);
        // Text sits 2 pixels inside the 160-wide frame and is cropped at 156, so it stops 2 pixels
        // short of the right edge. The second line starts one line height plus 2 rows below the
        // first.
        canvas.blit(font_sample_render(font, back_text), back_x + 2, panel_y + 2, 255, 156);
        canvas.blit(font_sample_render(font, "Settings"), back_x + 2, panel_y + 4 + font->line_height, 255, 156);
        y += block_height(font);
    }
    return write_png(argv[1], canvas, scale) ? 0 : 1;
}
