/*
 * Exercises the image decoder end to end, through files placed in test storage and mounted as
 * lv_fs drive 'C' and through descriptors in memory. Each file case goes through decode, which
 * calls lv_image_decoder_get_info and lv_image_decoder_open on the same path, requires both to
 * agree on the header and then closes twice. Good .bin files must come back byte for byte, bad
 * ones must fail with the expected reason in the log, PNGs must come out as BGR or BGRA with the
 * right format, and memory images must be used in place.
 */
#include "gfx/decoder/lv_image_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/decoder/png_test_util.h"
#include "gfx/fs/lv_fs.h"
#include "gfx_addons/fs/lv_fs_storage.h"
#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

// Builds a .bin image as the raw header bytes followed by data; magic and flags can be overridden
// to produce broken headers, and the last header field is 0.
std::string bin_file(uint8_t cf, uint16_t w, uint16_t h, uint16_t stride, const std::string& data,
                     uint16_t flags = 0, uint8_t magic = LV_IMAGE_HEADER_MAGIC) {
    lv_image_header_t header{magic, cf, flags, w, h, stride, 0};
    return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + data;
}

class ImageDecoderTest : public ToolboxStorageTest {
protected:
    // Registers the storage-backed lv_fs driver for the body and unregisters drive 'C' afterwards;
    // paths with and without the 'C:' prefix are both used below.
    void run_fs(const std::function<void()>& body) {
        run_storage([&](Storage* storage) {
            lv_fs_storage_register(storage);
            body();
            lv_fs_drv_unregister('C');
        });
    }

    // Decodes `path` and returns its pixels, or "<fail>".
    static std::string decode(const char* path, lv_image_header_t* header) {
        lv_image_header_t info{};
        bool info_ok = lv_image_decoder_get_info(path, &info);
        // Left uninitialised: lv_image_decoder_open clears it before anything else.
        lv_image_decoded_t decoded;
        if(!lv_image_decoder_open(path, &decoded)) {
            // A failed open must leave the record cleared.
            EXPECT_EQ(decoded.data, nullptr);
            return "<fail>";
        }
        EXPECT_TRUE(info_ok) << path;
        // get_info and open must report the same header, including a stride filled in from 0.
        EXPECT_EQ(std::memcmp(&info, &decoded.header, sizeof(info)), 0) << path;
        *header = decoded.header;
        std::string pixels(reinterpret_cast<const char*>(decoded.data), decoded.data_size);
        lv_image_decoder_close(&decoded);
        // Closing twice checks that a closed record can be closed again.
        lv_image_decoder_close(&decoded);
        return pixels;
    }
};

TEST_F(ImageDecoderTest, BinFilesOfEachColourFormatDecodeAsStored) {
    struct Case {
        uint8_t cf;
        uint16_t w, h, stride;
        // For I1 this is the 8-byte palette plus stride 2 times 9 rows; A8 and RGB565 use strides
        // longer than their packed rows, which must be kept.
        size_t data_size;  // palette + stride * h
    } cases[] = {
        {LV_COLOR_FORMAT_L8, 3, 2, 3, 6},          {LV_COLOR_FORMAT_A8, 2, 2, 4, 8},
        {LV_COLOR_FORMAT_RGB888, 3, 2, 9, 18},     {LV_COLOR_FORMAT_ARGB8888, 2, 3, 8, 24},
        {LV_COLOR_FORMAT_XRGB8888, 1, 1, 4, 4},    {LV_COLOR_FORMAT_RGB565, 3, 1, 8, 8},
        {LV_COLOR_FORMAT_I1, 9, 9, 2, 8 + 18},
    };
    int n = 0;
    for(const Case& k : cases) {
        // Seed 7 + n is regenerated as 7 + i when checking, so each file is compared against its
        // own bytes.
        std::string data = pseudo_random_bytes(k.data_size, 7 + n);
        put_file("/ext/img/" + std::to_string(n++) + ".bin", bin_file(k.cf, k.w, k.h, k.stride, data));
    }
    run_fs([&] {
        for(size_t i = 0; i < std::size(cases); i++) {
            const Case& k = cases[i];
            std::string path = "C:/ext/img/" + std::to_string(i) + ".bin";
            lv_image_header_t header{};
            EXPECT_EQ(decode(path.c_str(), &header), pseudo_random_bytes(k.data_size, 7 + i)) << path;
            EXPECT_EQ(header.cf, k.cf);
            EXPECT_EQ(header.w, k.w);
            EXPECT_EQ(header.h, k.h);
            EXPECT_EQ(header.stride, k.stride);
        }
    });
}

TEST_F(ImageDecoderTest, BadBinFilesAreRejectedAndLogged) {
    std::string rgb = pseudo_random_bytes(2 * 2 * 3, 1);
    struct Case {
        const char* name;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"compressed.bin", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 6, rgb, LV_IMAGE_FLAGS_COMPRESSED),
         "compressed data is not supported"},
        {"magic.bin", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 6, rgb, 0, 0x12), "bad magic"},
        {"cf.bin", bin_file(0x0A, 2, 2, 6, rgb), "unsupported colour format"},
        {"empty.bin", bin_file(LV_COLOR_FORMAT_RGB888, 0, 2, 6, rgb), "empty image"},
        {"huge.bin", bin_file(LV_COLOR_FORMAT_L8, 4097, 1, 4097, std::string(4097, 'x')), "too large"},
        {"stride.bin", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 5, rgb), "stride shorter"},
        {"short.bin", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 6, rgb.substr(1)), "data shorter"},
        {"header.bin", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 6, "").substr(0, 11), "short header"},
        // A 2048 x 512 ARGB8888 picture needs more than the whole firmware heap.
        {"memory.bin", bin_file(LV_COLOR_FORMAT_ARGB8888, 2048, 512, 8192, std::string(8192u * 512u, 'x')),
         "no memory"},
        {"picture.bmp", bin_file(LV_COLOR_FORMAT_RGB888, 2, 2, 6, rgb), "unknown file type"},
    };
    // Each case gives one broken file; together they cover every reason header_check returns, plus
    // a short header, missing memory and an unknown extension.
    for(const Case& k : cases) put_file(std::string("/ext/bad/") + k.name, k.bytes);
    run_fs([&] {
        for(const Case& k : cases) {
            // The log is cleared per case so each search finds only that case's messages.
            clear_log();
            std::string path = std::string("/ext/bad/") + k.name;
            lv_image_header_t header{};
            EXPECT_EQ(decode(path.c_str(), &header), "<fail>") << k.name;
            // Only the pixels of the last one do not fit; its header alone is good.
            EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &header), k.log == std::string("no memory"));
            EXPECT_NE(log_text().find(k.log), std::string::npos) << k.name << ": " << log_text();
            // Decoder warnings are expected to carry this tag from the renderer's log hook.
            EXPECT_NE(log_text().find("[Gui]"), std::string::npos);
        }
        lv_image_header_t header{};
        // A path with a known extension but no file fails at lv_fs_open.
        EXPECT_EQ(decode("/ext/bad/missing.bin", &header), "<fail>");
    });
}

TEST_F(ImageDecoderTest, PngWithAndWithoutAlpha) {
    // 2 x 1 pixels: red, green (RGB); red half transparent, blue opaque (RGBA); grey with a
    // colour key that makes the second pixel transparent.
    std::string rgb = png_encode(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, std::string("\xFF\x00\x00\x00\xFF\x00", 6));
    std::string rgba =
        png_encode(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, std::string("\xFF\x00\x00\x80\x00\x00\xFF\xFF", 8));
    spng_trns key{};
    key.gray = 0x20;
    std::string gray = png_encode(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, std::string("\x10\x20", 2), key);
    ASSERT_FALSE(rgb.empty());
    put_file("/ext/p/rgb.png", rgb);
    // Upper-case extension, opened below with the drive prefix.
    put_file("/ext/p/rgba.PNG", rgba);
    put_file("/ext/p/gray.png", gray);
    // A file cut 20 bytes short must be rejected by open.
    put_file("/ext/p/cut.png", rgb.substr(0, rgb.size() - 20));
    std::string bad_crc = rgb;
    // Flipping bits in one byte of the stream must make decoding fail.
    bad_crc[40] ^= 0x55;
    put_file("/ext/p/crc.png", bad_crc);
    run_fs([&] {
        lv_image_header_t header{};
        // RGB PNG pixels come back in blue, green, red order with no alpha byte, stride 2 * 3.
        EXPECT_EQ(decode("/ext/p/rgb.png", &header), std::string("\x00\x00\xFF\x00\xFF\x00", 6));
        EXPECT_EQ(header.cf, LV_COLOR_FORMAT_RGB888);
        EXPECT_EQ(header.stride, 6);
        EXPECT_EQ(decode("C:/ext/p/rgba.PNG", &header), std::string("\x00\x00\xFF\x80\xFF\x00\x00\xFF", 8));
        EXPECT_EQ(header.cf, LV_COLOR_FORMAT_ARGB8888);
        EXPECT_EQ(header.w, 2);
        EXPECT_EQ(header.h, 1);
        // A tRNS chunk alone switches the format to ARGB8888 even though the colour type has no
        // alpha channel.
        EXPECT_EQ(decode("/ext/p/gray.png", &header), std::string("\x10\x10\x10\xFF\x20\x20\x20\x00", 8));
        EXPECT_EQ(header.cf, LV_COLOR_FORMAT_ARGB8888);
        lv_image_decoded_t decoded;
        EXPECT_FALSE(lv_image_decoder_open("/ext/p/cut.png", &decoded));
        EXPECT_FALSE(lv_image_decoder_open("/ext/p/crc.png", &decoded));
    });
}

TEST_F(ImageDecoderTest, ImagesInMemoryAreUsedInPlace) {
    static const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    // Stride 0 in the descriptor is filled in as 3 in the decoded header only.
    lv_image_dsc_t dsc{{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_L8, 0, 3, 2, 0, 0}, sizeof(pixels), pixels};
    run([&] {
        EXPECT_EQ(lv_image_src_get_type(&dsc), LV_IMAGE_SRC_VARIABLE);
        EXPECT_EQ(lv_image_src_get_type("/ext/a.bin"), LV_IMAGE_SRC_FILE);
        // Its first byte is neither the header magic nor printable ASCII.
        EXPECT_EQ(lv_image_src_get_type("\xEF\x80\x80"), LV_IMAGE_SRC_UNKNOWN);
        EXPECT_EQ(lv_image_src_get_type(nullptr), LV_IMAGE_SRC_UNKNOWN);

        lv_image_decoded_t decoded;
        ASSERT_TRUE(lv_image_decoder_open(&dsc, &decoded));
        EXPECT_EQ(decoded.data, pixels);
        EXPECT_EQ(decoded.owned, nullptr);
        EXPECT_EQ(decoded.header.stride, 3);  // a zero stride means packed rows
        lv_image_decoder_close(&decoded);

        // One byte less than the 3 x 2 rows need, so the data-size check fails.
        dsc.data_size = 5;
        EXPECT_FALSE(lv_image_decoder_open(&dsc, &decoded));
        dsc.data_size = sizeof(pixels);
        // Null data fails with "no data" before the header is checked.
        dsc.data = nullptr;
        lv_image_header_t header{};
        EXPECT_FALSE(lv_image_decoder_get_info(&dsc, &header));
        // A null source is classified as unknown and rejected.
        EXPECT_FALSE(lv_image_decoder_open(nullptr, &decoded));
    });
}

}  // namespace
