// Converts PNG pictures into the device's image (".bin", version 9 header) and frame animation
// (".anim") files. Host-side; used by the build for the project's own assets.
//
// Formats without alpha are composited over black; L8 is the luminance
// (299 R + 587 G + 114 B) / 1000, rounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ImgconvFormat { L8, RGB888, ARGB8888 };

// A picture as 8-bit R, G, B, A per pixel, rows packed.
struct ImgconvPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// "L8", "RGB888", "ARGB8888" (exact). False for anything else.
bool imgconv_format_parse(const std::string& text, ImgconvFormat* format);

// Decodes a PNG file's bytes. False with *error set on a bad file.
bool imgconv_png_decode(const std::string& png, ImgconvPicture* picture, std::string* error);

// The ".bin" file of `picture` in `format` (rows packed: stride = width * bytes per pixel).
// False when the picture is empty or a side exceeds 65535.
bool imgconv_bin_encode(const ImgconvPicture& picture, ImgconvFormat format, std::string* out,
                        std::string* error);

// Cuts a strip or grid into frames of width x height, left to right, then top to bottom.
// False when the picture's sides are not multiples of the frame's.
bool imgconv_split(const ImgconvPicture& picture, uint32_t width, uint32_t height,
                   std::vector<ImgconvPicture>* frames, std::string* error);

// The ".anim" file of `frames` (all of one size) at `fps` (0..100) in RGB888 or L8.
bool imgconv_anim_encode(const std::vector<ImgconvPicture>& frames, uint32_t fps,
                         ImgconvFormat format, std::string* out, std::string* error);
