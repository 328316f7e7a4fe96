// ".bin" images: through the file reader and as a descriptor in memory.
#include <cstring>

#include "fuzz_support.h"
#include "gfx/decoder/lv_image_decoder.h"

// Runs the decoder twice: on the input as a file on drive M through the path-based calls, and on
// an in-memory descriptor built from the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_put("/x.bin", data, size);
    lv_image_header_t header;
    lv_image_decoder_get_info(path.c_str(), &header);
    lv_image_decoded_t decoded;
    if(lv_image_decoder_open(path.c_str(), &decoded)) {
        // Touch every byte the decoder says it holds.
        volatile uint8_t sum = 0;
        for(uint32_t i = 0; i < decoded.data_size; i++) sum = sum + decoded.data[i];
        lv_image_decoder_close(&decoded);
    }
    // The descriptor copies its header from the first bytes, so the input must hold a whole
    // header; the rest becomes the data.
    if(size >= sizeof(lv_image_header_t)) {
        lv_image_dsc_t dsc{};
        std::memcpy(&dsc.header, data, sizeof(dsc.header));
        dsc.data = data + sizeof(dsc.header);
        dsc.data_size = static_cast<uint32_t>(size - sizeof(dsc.header));
        if(lv_image_decoder_open(&dsc, &decoded)) {
            volatile uint8_t sum = 0;
            // Here the read covers stride times height, multiplied in 32 bits, rather than
            // data_size.
            uint32_t rows = uint32_t{decoded.header.stride} * decoded.header.h;
            for(uint32_t i = 0; i < rows; i++) sum = sum + decoded.data[i];
            lv_image_decoder_close(&decoded);
        }
    }
    return 0;
}
