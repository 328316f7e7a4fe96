/*
 * Checks the converter against the device-side readers. Images encoded in-process are decoded by
 * the LVGL image decoder through a storage-backed filesystem. Animations are built by running the
 * compiled tool as a child process and are read back with the anim_image_file reader. A plain test
 * checks the inputs each encoder refuses. Files are placed with put_file before run_fs, and the
 * readers open them only inside run_fs, where the storage driver is registered.
 */
#include "imgconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx/decoder/lv_image_decoder.h"
#include "gfx/decoder/png_test_util.h"
#include "gfx/fs/lv_fs.h"
#include "gfx_addons/fs/lv_fs_storage.h"
#include "services/gui/anim_image_file/anim_image_file.h"
#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

// 2 x 1 RGBA source: opaque (200, 100, 50) and (255, 255, 255) at alpha 0x80.
const std::string kRgba("\xC8\x64\x32\xFF\xFF\xFF\xFF\x80", 8);

// Adds a filesystem wrapper and a decode helper to the storage fixture that put_file, host_path
// and run_storage come from.
class ImgconvTest : public ToolboxStorageTest {
protected:
    // Registers the storage as an LVGL filesystem driver for the body's duration and unregisters
    // drive 'C' afterwards, so paths like "/ext/..." resolve only inside body.
    void run_fs(const std::function<void()>& body) {
        run_storage([&](Storage* storage) {
            lv_fs_storage_register(storage);
            body();
            lv_fs_drv_unregister('C');
        });
    }

    // Copies the decoded bytes before closing the decoder, so the result does not point into its
    // buffer. "<fail>" never equals an expected pixel string, so a failed open shows up in the
    // assertion.
    static std::string decoded_pixels(const char* path, uint8_t* cf) {
        lv_image_decoded_t decoded;
        if(!lv_image_decoder_open(path, &decoded)) return "<fail>";
        *cf = decoded.header.cf;
        std::string pixels(reinterpret_cast<const char*>(decoded.data), decoded.data_size);
        lv_image_decoder_close(&decoded);
        return pixels;
    }
};

TEST_F(ImgconvTest, PngToBinRoundTripsThroughTheDecoder) {
    ImgconvPicture picture;
    std::string error;
    // The source holds both an opaque pixel and a half-transparent one, so each format's alpha
    // handling is visible.
    ASSERT_TRUE(imgconv_png_decode(png_encode(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, kRgba), &picture, &error));
    struct Case {
        const char* format;
        uint8_t cf;
        std::string pixels;
    } cases[] = {
        // Without alpha the half-transparent white lands on black: 255 * 128 / 255 = 128.
        {"L8", LV_COLOR_FORMAT_L8, std::string("\x7C\x80", 2)},
        {"RGB888", LV_COLOR_FORMAT_RGB888, std::string("\x32\x64\xC8\x80\x80\x80", 6)},
        {"ARGB8888", LV_COLOR_FORMAT_ARGB8888, std::string("\x32\x64\xC8\xFF\xFF\xFF\xFF\x80", 8)},
    };
    // Every format is encoded and written before the driver is registered.
    for(const Case& k : cases) {
        ImgconvFormat format;
        ASSERT_TRUE(imgconv_format_parse(k.format, &format));
        std::string bin;
        ASSERT_TRUE(imgconv_bin_encode(picture, format, &bin, &error)) << error;
        put_file(std::string("/ext/i/") + k.format + ".bin", bin);
    }
    run_fs([&] {
        for(const Case& k : cases) {
            uint8_t cf = 0;
            EXPECT_EQ(decoded_pixels((std::string("/ext/i/") + k.format + ".bin").c_str(), &cf), k.pixels) << k.format;
            EXPECT_EQ(cf, k.cf);
        }
    });
}

TEST_F(ImgconvTest, ToolBuildsAnimationsFromAStripOrAList) {
    // A 4 x 2 strip of two 2 x 2 frames: the left frame grey 0x40, the right one grey 0xC0.
    std::string strip_pixels = std::string("\x40\x40\xC0\xC0", 4) + std::string("\x40\x40\xC0\xC0", 4);
    std::string dir = host_path("/ext/a").string();
    put_file("/ext/a/strip.png", png_encode(4, 2, SPNG_COLOR_TYPE_GRAYSCALE, strip_pixels));
    put_file("/ext/a/f0.png", png_encode(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, std::string(12, '\x10')));
    put_file("/ext/a/f1.png", png_encode(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, std::string(12, '\x20')));
    // Exit status comes from system(); the tool returns 0 only after it has written its output.
    std::string tool = IMGCONV_PATH;
    ASSERT_EQ(std::system((tool + " anim --format L8 --fps 20 --frame 2x2 -o " + dir + "/strip.anim " + dir +
                           "/strip.png").c_str()),
              0);
    ASSERT_EQ(std::system((tool + " anim --format RGB888 --fps 100 -o " + dir + "/list.anim " + dir + "/f0.png " +
                           dir + "/f1.png").c_str()),
              0);
    // A strip that is not a whole number of frames, and a missing source, fail without output.
    EXPECT_NE(std::system((tool + " anim --format L8 --frame 3x2 -o " + dir + "/bad.anim " + dir +
                           "/strip.png 2>/dev/null").c_str()),
              0);
    // A missing input fails at read_file before anything is written; 2>/dev/null hides the tool's
    // message.
    EXPECT_NE(std::system((tool + " bin --format L8 -o " + dir + "/bad.bin " + dir + "/none.png 2>/dev/null").c_str()),
              0);
    // The tool opens the output only after encoding succeeds, so neither failure leaves a file
    // behind.
    EXPECT_FALSE(host_exists("/ext/a/bad.anim"));
    EXPECT_FALSE(host_exists("/ext/a/bad.bin"));

    run_fs([&] {
        AnimImageFile* file = anim_image_file_alloc();
        // Sized for the largest frame here: 2 x 2 RGB888 is 12 bytes, while an L8 frame uses 4.
        uint8_t buf[12];
        ASSERT_TRUE(anim_image_file_open(file, "/ext/a/strip.anim"));
        // 20 fps is read back as a 50 ms period (1000 / 20).
        EXPECT_EQ(anim_image_file_get_period_ms(file), 50u);
        EXPECT_EQ(anim_image_file_get_header(file)->frame_count, 2u);
        ASSERT_TRUE(anim_image_file_seek_frame(file, 0));
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string(4, '\x40'));
        // A second read without a seek returns the next frame, the right half of the strip.
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string(4, '\xC0'));

        ASSERT_TRUE(anim_image_file_open(file, "/ext/a/list.anim"));
        // 2 * 2 * 3 bytes for RGB888.
        EXPECT_EQ(anim_image_file_get_frame_size(file), 12u);
        ASSERT_TRUE(anim_image_file_seek_frame(file, 1));
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        // Frame 1 is f1.png, all 0x20, so the list order is the frame order.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), std::string(12, '\x20'));
        anim_image_file_free(file);
    });
}

TEST(Imgconv, RejectsWhatTheFormatsCannotHold) {
    // 16 = 2 * 2 * 4 RGBA bytes; `other` differs only in width.
    ImgconvPicture frame{2, 2, std::vector<uint8_t>(16)};
    ImgconvPicture other{1, 2, std::vector<uint8_t>(8)};
    std::string out, error;
    EXPECT_FALSE(imgconv_anim_encode({frame, other}, 10, ImgconvFormat::L8, &out, &error));
    EXPECT_FALSE(imgconv_anim_encode({frame}, 101, ImgconvFormat::L8, &out, &error));
    EXPECT_FALSE(imgconv_anim_encode({frame}, 10, ImgconvFormat::ARGB8888, &out, &error));
    EXPECT_FALSE(imgconv_anim_encode({}, 10, ImgconvFormat::RGB888, &out, &error));
    // A default picture has zero width and height.
    EXPECT_FALSE(imgconv_bin_encode(ImgconvPicture{}, ImgconvFormat::L8, &out, &error));
    ImgconvPicture picture;
    EXPECT_FALSE(imgconv_png_decode("not a png", &picture, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
