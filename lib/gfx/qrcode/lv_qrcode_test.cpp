// QR codes: sizing, error cases and the picture.
#include "gfx/qrcode/lv_qrcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxQrTest : public GfxTest {};

TEST_F(GfxQrTest, ModulesScaleByWholePixelsAndCentre) {
    // The code goes on the back display's screen, so the golden comparison of that buffer includes
    // it.
    lv_obj_t* qr = lv_qrcode_create(lv_display_get_screen_active(back));
    lv_qrcode_set_size(qr, 50);
    // A pairing payload in the alphanumeric set fits version 2 (25 modules) at level M: 2 px each.
    const char* payload = "MT:Y.K9042C00KA0648G00";
    ASSERT_EQ(lv_qrcode_update(qr, payload, static_cast<uint32_t>(strlen(payload))), LV_RESULT_OK);
    // 25 modules in 50 pixels gives a scale of 2 with no leftover.
    EXPECT_EQ(lv_qrcode_get_module_count(qr), 25);
    EXPECT_EQ(lv_obj_get_width(qr), 50);
    // The finder pattern's corner.
    EXPECT_TRUE(lv_qrcode_get_module(qr, 0, 0));
    // Module 7,7 lies in the light separator just outside the 7x7 finder pattern.
    EXPECT_FALSE(lv_qrcode_get_module(qr, 7, 7));
    lv_obj_set_pos(qr, 4, 4);
    lv_obj_t* small = lv_qrcode_create(lv_display_get_screen_active(back));
    lv_qrcode_set_size(small, 33);
    const char* url = "https://example.com/help/wifi";
    ASSERT_EQ(lv_qrcode_update(small, url, static_cast<uint32_t>(strlen(url))), LV_RESULT_OK);
    EXPECT_EQ(lv_qrcode_get_module_count(small), 29);  // 1 px each, 2 px of margin
    lv_obj_align(small, LV_ALIGN_TOP_RIGHT, -3, 3);
    render();
    EXPECT_GOLDEN_BACK("qrcode_back");
}

TEST_F(GfxQrTest, TooMuchDataOrTooFewPixelsIsRefused) {
    lv_obj_t* qr = lv_qrcode_create(lv_screen_active());
    lv_qrcode_set_size(qr, 16);
    EXPECT_EQ(lv_qrcode_update(qr, "HELLO", 5), LV_RESULT_INVALID);  // 21 modules > 16 px
    EXPECT_EQ(lv_qrcode_get_module_count(qr), 0);
    lv_qrcode_set_size(qr, 200);
    std::string huge(4000, 'x');
    // 4000 bytes exceed what any QR version holds at level M, so the encoder returns null.
    EXPECT_EQ(lv_qrcode_update(qr, huge.data(), static_cast<uint32_t>(huge.size())), LV_RESULT_INVALID);
    // A refused update leaves the object empty but usable, so a later update still works.
    EXPECT_EQ(lv_qrcode_update(qr, "HELLO", 5), LV_RESULT_OK);
    EXPECT_EQ(lv_qrcode_get_module_count(qr), 21);
    const uint8_t binary[] = {0x00, 0xFF, 0x10};
    // The zero byte sends this data through the raw-data encoder instead of the text encoder.
    EXPECT_EQ(lv_qrcode_update(qr, binary, sizeof(binary)), LV_RESULT_OK);
}

}  // namespace
