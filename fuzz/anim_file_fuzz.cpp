// ".anim" files: header checks, then every frame positioned and read in turn.
#include <vector>

#include "fuzz_support.h"
#include "services/gui/anim_image_file/anim_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_put("/x.anim", data, size);
    AnimImageFile* file = anim_image_file_alloc();
    if(anim_image_file_open(file, path.c_str())) {
        std::vector<uint8_t> frame(anim_image_file_get_frame_size(file));
        uint32_t count = anim_image_file_get_header(file)->frame_count;
        for(uint32_t i = 0; i < count && i < 64; i++) {
            if(i % 3 == 0) anim_image_file_seek_frame(file, count - 1 - i);
            anim_image_file_read_frame(file, frame.data());
        }
        anim_image_file_seek_frame(file, count);  // one past the end fails cleanly
        anim_image_file_reopen(file);
    }
    anim_image_file_free(file);
    return 0;
}
