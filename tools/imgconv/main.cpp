// imgconv: PNG pictures to the device's ".bin" images and ".anim" frame animations.
//
//   imgconv bin  --format L8|RGB888|ARGB8888 -o OUT.bin IN.png
//   imgconv anim --format RGB888|L8 --fps N [--frame WxH] -o OUT.anim IN.png [IN.png ...]
//
// An animation is either a list of pictures, one per frame, or (with --frame) one strip or grid
// cut into frames left to right, then top to bottom.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imgconv.h"

namespace {

// Exit status 2 marks a bad command line, apart from 1 for a failed conversion.
int usage() {
    std::fprintf(stderr,
                 "usage: imgconv bin --format L8|RGB888|ARGB8888 -o OUT.bin IN.png\n"
                 "       imgconv anim --format RGB888|L8 --fps N [--frame WxH] -o OUT.anim IN.png...\n");
    return 2;
}

int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "imgconv: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

bool read_file(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if(!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Requires the whole text to be digits in base 10: "2x" leaves *end at 'x' and is refused, while
// "" is refused before *end is read.
bool parse_uint(const std::string& text, uint32_t* value) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if(text.empty() || *end || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if(argc < 2) return usage();
    std::string mode = argv[1];
    // fps defaults to "0", so bin mode passes the fps check without --fps.
    std::string format_text, output, frame_text, fps_text = "0";
    std::vector<std::string> inputs;
    for(int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        // An option given as the last argument has no value, falls to the '-' test and yields
        // usage.
        bool has_value = i + 1 < argc;
        if(arg == "--format" && has_value) format_text = argv[++i];
        else if(arg == "-o" && has_value) output = argv[++i];
        else if(arg == "--fps" && has_value) fps_text = argv[++i];
        else if(arg == "--frame" && has_value) frame_text = argv[++i];
        else if(!arg.empty() && arg[0] == '-') return usage();
        else inputs.push_back(arg);
    }
    ImgconvFormat format;
    uint32_t fps = 0;
    // --format is required in both modes, and bin takes exactly one input. --frame and --fps are
    // not checked in bin mode.
    if((mode != "bin" && mode != "anim") || output.empty() || inputs.empty() ||
       !imgconv_format_parse(format_text, &format) || !parse_uint(fps_text, &fps) ||
       (mode == "bin" && inputs.size() != 1)) {
        return usage();
    }

    std::vector<ImgconvPicture> pictures;
    std::string error;
    for(const std::string& input : inputs) {
        std::string png;
        ImgconvPicture picture;
        if(!read_file(input, &png)) return fail(input, "cannot read");
        if(!imgconv_png_decode(png, &picture, &error)) return fail(input, error);
        pictures.push_back(std::move(picture));
    }

    std::string out;
    if(mode == "bin") {
        if(!imgconv_bin_encode(pictures[0], format, &out, &error)) return fail(inputs[0], error);
    } else {
        if(!frame_text.empty()) {
            uint32_t w = 0, h = 0;
            // "2x2" splits at the first 'x' into "2" and "2". A zero side passes here and is
            // refused by imgconv_split.
            size_t x = frame_text.find('x');
            if(x == std::string::npos || !parse_uint(frame_text.substr(0, x), &w) ||
               !parse_uint(frame_text.substr(x + 1), &h) || inputs.size() != 1) {
                return usage();
            }
            std::vector<ImgconvPicture> frames;
            if(!imgconv_split(pictures[0], w, h, &frames, &error)) return fail(inputs[0], error);
            pictures = std::move(frames);
        }
        // Errors here concern the whole animation, so they are reported against the output path.
        if(!imgconv_anim_encode(pictures, fps, format, &out, &error)) return fail(output, error);
    }
    // The file is opened only after all decoding and encoding has succeeded.
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // A failed open also leaves the stream not good, so this catches both open and write failures.
    if(!file.good()) return fail(output, "cannot write");
    return 0;
}
