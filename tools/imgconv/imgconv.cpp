/*
 * Turns decoded PNG pixels into the two device file layouts. imgconv_png_decode expands any PNG to
 * 8-bit RGBA with libspng, and imgconv_split can cut that buffer into equal frames.
 * imgconv_bin_encode and imgconv_anim_encode then write a little-endian header, followed by every
 * pixel converted by put_pixels. Each fallible function reports through its bool and a
 * caller-owned error string, and the encoders clear *out only after their checks pass.
 */
#include "imgconv.h"

#include <spng.h>

#include <memory>

namespace {

// Deleter for the unique_ptr, so the spng context is freed on every return path of
// imgconv_png_decode.
struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Low byte first: 300 becomes 0x2C, 0x01, and bits above 16 are dropped.
void put_u16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(std::string* out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Bytes per pixel of the packed output. A value outside the three enumerators falls out of the
// switch and gives 0.
uint32_t format_bytes(ImgconvFormat format) {
    switch(format) {
    case ImgconvFormat::L8:
        return 1;
    case ImgconvFormat::RGB888:
        return 3;
    case ImgconvFormat::ARGB8888:
        return 4;
    }
    return 0;
}

// Scales c by a/255, rounded to nearest: c=255 and a=128 give (32640+127)/255 = 128. The product
// is computed in int, so 255*255 cannot overflow.
uint8_t over_black(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// Appends one picture's pixels in `format`.
void put_pixels(std::string* out, const ImgconvPicture& picture, ImgconvFormat format) {
    // Reads four source bytes per pixel. The output order is B, G, R (then A), and ARGB8888 keeps
    // the alpha unpremultiplied.
    for(size_t i = 0; i < picture.rgba.size(); i += 4) {
        uint8_t r = picture.rgba[i], g = picture.rgba[i + 1], b = picture.rgba[i + 2];
        uint8_t a = picture.rgba[i + 3];
        if(format == ImgconvFormat::ARGB8888) {
            out->append({static_cast<char>(b), static_cast<char>(g), static_cast<char>(r),
                         static_cast<char>(a)});
            continue;
        }
        r = over_black(r, a);
        g = over_black(g, a);
        b = over_black(b, a);
        if(format == ImgconvFormat::RGB888) {
            out->append({static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)});
        } else {
            // The weights sum to 1000 and +500 rounds: opaque (200, 100, 50) gives 124700/1000 =
            // 124.
            out->push_back(static_cast<char>((299 * r + 587 * g + 114 * b + 500) / 1000));
        }
    }
}

}  // namespace

bool imgconv_format_parse(const std::string& text, ImgconvFormat* format) {
    if(text == "L8") *format = ImgconvFormat::L8;
    else if(text == "RGB888") *format = ImgconvFormat::RGB888;
    else if(text == "ARGB8888") *format = ImgconvFormat::ARGB8888;
    else return false;
    return true;
}

bool imgconv_png_decode(const std::string& png, ImgconvPicture* picture, std::string* error) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    int err = spng_get_ihdr(ctx.get(), &ihdr);
    if(!err) err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    if(!err) {
        picture->width = ihdr.width;
        picture->height = ihdr.height;
        picture->rgba.assign(size, 0);
        err = spng_decode_image(ctx.get(), picture->rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if(err) *error = spng_strerror(err);
    return !err;
}

bool imgconv_bin_encode(const ImgconvPicture& picture, ImgconvFormat format, std::string* out,
                        std::string* error) {
    // Computed in 64 bits so width * 4 cannot wrap before the 0xFFFF check. Width 20000 in
    // ARGB8888 gives 80000 and is rejected.
    uint64_t stride = uint64_t{picture.width} * format_bytes(format);
    if(picture.width == 0 || picture.height == 0 || picture.height > 0xFFFF || stride > 0xFFFF) {
        *error = "picture size not representable";
        return false;
    }
    static constexpr uint8_t CF[] = {0x06, 0x0F, 0x10};  // L8, RGB888, ARGB8888
    out->clear();
    // The header is 12 bytes: this byte, the colour-format byte, then five 16-bit fields (zero,
    // width, height, stride, zero).
    out->push_back(0x19);
    // Indexes CF by the enumerator's position, so CF must follow the enum's declaration order.
    out->push_back(static_cast<char>(CF[static_cast<int>(format)]));
    put_u16(out, 0);
    put_u16(out, picture.width);
    put_u16(out, picture.height);
    put_u16(out, static_cast<uint32_t>(stride));
    put_u16(out, 0);
    put_pixels(out, picture, format);
    return true;
}

bool imgconv_split(const ImgconvPicture& picture, uint32_t width, uint32_t height,
                   std::vector<ImgconvPicture>* frames, std::string* error) {
    // The zero checks come first because the modulo would otherwise divide by zero.
    if(width == 0 || height == 0 || picture.width % width || picture.height % height) {
        *error = "the picture is not a whole number of frames";
        return false;
    }
    frames->clear();
    for(uint32_t fy = 0; fy < picture.height; fy += height) {
        for(uint32_t fx = 0; fx < picture.width; fx += width) {
            ImgconvPicture frame{width, height, {}};
            for(uint32_t y = 0; y < height; y++) {
                // Byte offset of the row start. In a 4-wide picture, the frame at fx=2, row y=1
                // starts at ((0+1)*4+2)*4 = 24.
                auto row = picture.rgba.begin() + ((size_t{fy} + y) * picture.width + fx) * 4;
                frame.rgba.insert(frame.rgba.end(), row, row + size_t{width} * 4);
            }
            frames->push_back(std::move(frame));
        }
    }
    return true;
}

bool imgconv_anim_encode(const std::vector<ImgconvPicture>& frames, uint32_t fps,
                         ImgconvFormat format, std::string* out, std::string* error) {
    if(format == ImgconvFormat::ARGB8888) {
        *error = "animations are RGB888 or L8";
        return false;
    }
    if(fps > 100) {
        *error = "fps must be 0..100";
        return false;
    }
    if(frames.empty() || frames[0].width == 0 || frames[0].height == 0) {
        *error = "no frames";
        return false;
    }
    // Every frame must match the first, because the header stores a single frame size.
    for(const ImgconvPicture& frame : frames) {
        if(frame.width != frames[0].width || frame.height != frames[0].height) {
            *error = "frames differ in size";
            return false;
        }
    }
    out->clear();
    // Seven 32-bit words (28 bytes), then the frames back to back with no separators, each
    // width*height*bytes-per-pixel long.
    for(uint32_t v : {105u, 0u, fps, format_bytes(format), frames[0].width, frames[0].height,
                      static_cast<uint32_t>(frames.size())}) {
        put_u32(out, v);
    }
    for(const ImgconvPicture& frame : frames) put_pixels(out, frame, format);
    return true;
}
