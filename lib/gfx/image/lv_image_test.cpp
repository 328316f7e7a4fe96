// Images from memory: colour formats, recolouring, opacity and scaling.
#include "gfx/image/lv_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/fs/lv_fs_test_drive.h"
#include "gfx/testing/gfx_testing.h"

namespace {

// pixels owns the byte buffers and dscs the descriptors; images reference both by pointer, so both
// must live until the test ends.
class GfxImageTest : public GfxTest {
protected:
    // An 8x8 picture of `cf`: a diagonal gradient with a transparent (where the format has
    // alpha) top-left quarter.
    lv_image_dsc_t make(lv_color_format_t cf) {
        uint32_t ps = lv_color_format_get_size(cf);
        // I1 packs eight pixels into a byte, so a row of 8 is 1 byte; other formats use 8 times
        // the pixel size, e.g. 24 for RGB888.
        uint32_t stride = cf == LV_COLOR_FORMAT_I1 ? 1 : 8 * ps;
        // The two-entry ARGB8888 palette takes 8 bytes ahead of the rows.
        size_t palette = cf == LV_COLOR_FORMAT_I1 ? 8 : 0;
        std::vector<uint8_t>& data = pixels.emplace_back(palette + stride * 8, 0);
        if(cf == LV_COLOR_FORMAT_I1) {
            const uint8_t pal[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // transparent, white
            std::copy(pal, pal + 8, data.begin());
        }
        for(uint32_t y = 0; y < 8; y++) {
            for(uint32_t x = 0; x < 8; x++) {
                // v runs from 0 at (0, 0) to 14 * 18 = 252 at (7, 7), so it never wraps.
                auto v = static_cast<uint8_t>((x + y) * 18);
                bool hole = x < 4 && y < 4;
                uint8_t* p = data.data() + palette + y * stride + x * ps;
                switch(cf) {
                    case LV_COLOR_FORMAT_L8: p[0] = v; break;
                    case LV_COLOR_FORMAT_A8: p[0] = hole ? 0 : v; break;
                    case LV_COLOR_FORMAT_RGB888: p[0] = v; p[1] = 0x40; p[2] = static_cast<uint8_t>(255 - v); break;
                    case LV_COLOR_FORMAT_ARGB8888: p[0] = v; p[1] = 0xFF; p[2] = 0; p[3] = hole ? 0 : 0xFF; break;
                    case LV_COLOR_FORMAT_RGB565: {
                        // Red takes the top 5 bits of v, green is fixed at 0x10 of its 6 bits and
                        // blue is 31 minus red; v = 252 gives red 31 and blue 0.
                        uint16_t c = static_cast<uint16_t>(((v >> 3) << 11) | (0x10 << 5) | (31 - (v >> 3)));
                        p[0] = static_cast<uint8_t>(c);
                        p[1] = static_cast<uint8_t>(c >> 8);
                        break;
                    }
                    case LV_COLOR_FORMAT_I1:
                        // Sets index 1, white, where x + y is even outside the hole; bit 7 is x =
                        // 0, and with a stride of 1 row y is the byte at palette + y.
                        if(!hole && ((x + y) & 1) == 0) data[palette + y] |= static_cast<uint8_t>(0x80 >> x);
                        break;
                    default: break;
                }
            }
        }
        lv_image_dsc_t d{};
        // Fields in header order: magic, format, flags 0, width 8, height 8, stride, reserved.
        d.header = {LV_IMAGE_HEADER_MAGIC, cf, 0, 8, 8, static_cast<uint16_t>(stride), 0};
        d.data = data.data();
        d.data_size = static_cast<uint32_t>(data.size());
        return d;
    }
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<lv_image_dsc_t> dscs;
};

TEST_F(GfxImageTest, FormatsRecolourOpacityAndScaleOnTheFrontDisplay) {
    // Reserving keeps the &dscs.back() pointers given to earlier images valid while later
    // descriptors are pushed; this test makes 7 of them.
    pixels.reserve(16);
    dscs.reserve(16);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x202080), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, LV_PART_MAIN);
    const lv_color_format_t formats[] = {LV_COLOR_FORMAT_L8, LV_COLOR_FORMAT_A8, LV_COLOR_FORMAT_RGB888,
                                         LV_COLOR_FORMAT_ARGB8888, LV_COLOR_FORMAT_RGB565, LV_COLOR_FORMAT_I1};
    // Each 8 px picture is placed 9 px after the previous one, leaving a one-column gap.
    int32_t x = 0;
    for(lv_color_format_t cf : formats) {
        dscs.push_back(make(cf));
        lv_obj_t* img = lv_image_create(scr);
        lv_image_set_src(img, &dscs.back());
        ASSERT_TRUE(lv_image_is_loaded(img)) << int(cf);
        lv_obj_set_pos(img, x, 0);
        // A8 carries only alpha, so it is drawn in the recolour colour.
        if(cf == LV_COLOR_FORMAT_A8) lv_obj_set_style_image_recolor(img, lv_color_hex(0xFFFF00), LV_PART_MAIN);
        x += 9;
    }
    dscs.push_back(make(LV_COLOR_FORMAT_RGB888));
    lv_obj_t* recoloured = lv_image_create(scr);
    lv_image_set_src(recoloured, &dscs.back());
    lv_obj_set_pos(recoloured, 0, 8);
    lv_obj_set_style_image_recolor(recoloured, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_image_recolor_opa(recoloured, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_t* faded = lv_image_create(scr);
    lv_image_set_src(faded, &dscs.back());
    lv_obj_set_pos(faded, 9, 8);
    lv_obj_set_style_image_opa(faded, LV_OPA_50, LV_PART_MAIN);
    lv_obj_t* big = lv_image_create(scr);
    lv_image_set_src(big, &dscs.back());
    // 512 doubles the 8 px picture to 16 x 16; the image below uses 128, which halves it to 4.
    lv_image_set_scale(big, 512);
    lv_obj_set_pos(big, 54, 0);
    EXPECT_EQ(lv_obj_get_width(big), 16);
    EXPECT_EQ(lv_obj_get_height(big), 16);
    lv_obj_t* small = lv_image_create(scr);
    lv_image_set_src(small, &dscs.back());
    lv_image_set_scale(small, 128);
    lv_obj_set_pos(small, 18, 9);
    EXPECT_EQ(lv_obj_get_width(small), 4);
    render();
    // The rendered front buffer is compared against the stored golden image named here.
    EXPECT_GOLDEN_FRONT("image_front");
}

TEST_F(GfxImageTest, AnUnreadableSourceLeavesAnEmptyImage) {
    // An 8 x 8 RGB888 picture needs 24 * 8 = 192 bytes of rows, but data_size is 10, so decoding
    // must fail.
    lv_image_dsc_t bad{};
    bad.header.magic = LV_IMAGE_HEADER_MAGIC;
    bad.header.cf = LV_COLOR_FORMAT_RGB888;
    bad.header.w = 8;
    bad.header.h = 8;
    bad.header.stride = 24;
    bad.data_size = 10;  // too short for its header
    static uint8_t few[10];
    bad.data = few;
    lv_obj_t* img = lv_image_create(lv_screen_active());
    lv_image_set_src(img, &bad);
    EXPECT_FALSE(lv_image_is_loaded(img));
    EXPECT_EQ(lv_obj_get_width(img), 0);
    // A null source clears the image and must also leave it unloaded.
    lv_image_set_src(img, nullptr);
    EXPECT_FALSE(lv_image_is_loaded(img));
    render();  // draws nothing, crashes nothing
}

TEST_F(GfxImageTest, FilesComeThroughTheDecoderByPath) {
    // The drive exists only for this test's scope.
    LvFsTestDrive drive('C');
    // A 2x2 RGB888 ".bin" file: red, green / blue, white.
    std::string file = {0x19, 0x0F, 0, 0, 2, 0, 2, 0, 6, 0, 0, 0};
    // Pixels are stored blue, green, red, so 0, 0, 0xFF is red; the 2-pixel rows match the
    // header's stride of 6.
    const uint8_t px[] = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF};
    file.append(reinterpret_cast<const char*>(px), sizeof(px));
    drive.files["/ext/icon_2x2.bin"] = file;
    lv_obj_t* img = lv_image_create(lv_screen_active());
    lv_image_set_src(img, "/ext/icon_2x2.bin");
    ASSERT_TRUE(lv_image_is_loaded(img));
    EXPECT_STREQ(static_cast<const char*>(lv_image_get_src(img)), "/ext/icon_2x2.bin");
    // 768 is three times 256, so the 2 px picture becomes 6 px wide and each source pixel covers 3
    // x 3.
    lv_image_set_scale(img, 768);
    EXPECT_EQ(lv_obj_get_width(img), 6);
    render();
    EXPECT_EQ(front_buf[2], 0xFF);                  // red at (0, 0)
    // Pixel (x, y) is at (y * 72 + x) * 3, with 3 bytes per pixel in 72 px rows; (3, 3) falls in
    // scaled source pixel (1, 1), which covers 3..5 and is white.
    EXPECT_EQ(front_buf[(3 * 72 + 3) * 3 + 0], 0xFF);  // white at (3, 3)
    // A read-only open of a path missing from the drive returns null, so the decode fails and the
    // image shrinks to 0 wide.
    lv_image_set_src(img, "/ext/missing.bin");
    EXPECT_FALSE(lv_image_is_loaded(img));
    EXPECT_EQ(lv_obj_get_width(img), 0);
}

}  // namespace
