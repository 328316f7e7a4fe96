// PNG images through the file reader.
#include "fuzz_support.h"
#include "gfx/decoder/lv_image_decoder.h"

// Stores the input as a PNG file on drive M and reads its header; if it opens, every decoded byte
// is added into a volatile sum so the reads stay, and then it is closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_put("/x.png", data, size);
    lv_image_header_t header;
    lv_image_decoder_get_info(path.c_str(), &header);
    lv_image_decoded_t decoded;
    if(lv_image_decoder_open(path.c_str(), &decoded)) {
        volatile uint8_t sum = 0;
        for(uint32_t i = 0; i < decoded.data_size; i++) sum = sum + decoded.data[i];
        lv_image_decoder_close(&decoded);
    }
    return 0;
}
