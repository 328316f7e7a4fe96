// "snapshot" against the GUI running in this process: the files hold exactly what the frame
// buffers hold, in PNG's own byte order.
#include "snapshot_commands.h"

#include <filesystem>

#include "control.h"
#include "gfx/gfx.h"
#include "gfx/testing/gfx_testing.h"
#include "services/gui/gui_fixture.h"
#include "services/gui/widget.h"
#include "services/gui/widget_i.h"

namespace {

// Registers snapshot in every SetUp; a name that is already registered is refused, and the command
// stays usable either way.
class SnapshotTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        snapshot_commands_register();
    }

    static std::string execute(const std::string& line) {
        void (*after)(void) = nullptr;
        return control_execute(line, &after);
    }

    // A filled box at the top-left of the display's main layer.
    void paint(GuiDisplayId display, lv_color_t color) {
        run([&] {
            gui_lock(gui_);
            Widget* w = widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui_, GuiLayerIdMain), display));
            lv_obj_set_size(widget_get_obj(w), 4, 2);
            lv_obj_set_style_bg_color(widget_get_obj(w), color, LV_PART_MAIN);
            lv_obj_set_style_bg_opa(widget_get_obj(w), LV_OPA_COVER, LV_PART_MAIN);
            gui_unlock(gui_);
            // Waits after unlocking so the GUI has time to draw the box into the frame buffer
            // before a snapshot reads it.
            zova_delay_ms(40);
        });
    }
};

TEST_F(SnapshotTest, FrontAndBackFramesBecomeRgbAndGreyPngs) {
    // Red 0xC0 and blue 0x10 differ, so a missing or doubled byte swap would show in pixels[0] and
    // pixels[2].
    paint(GuiDisplayIdFront, lv_color_make(0xC0, 0x40, 0x10));
    paint(GuiDisplayIdBack, lv_color_make(0x80, 0x80, 0x80));
    const std::string front_path = std::filesystem::path(zova_hal_state_path("front-shot.png")).string();

    EXPECT_EQ(execute("snapshot front " + front_path), "OK " + front_path);
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    lv_color_format_t cf{};
    // Reading the PNG back gives blue, green, red order again, so the bytes should equal the frame
    // buffer exactly.
    ASSERT_TRUE(gfx_png_read(front_path, &pixels, &w, &h, &cf));
    EXPECT_EQ(w, 72);
    EXPECT_EQ(h, 16);
    ASSERT_EQ(cf, LV_COLOR_FORMAT_RGB888);  // read back into the frame's blue, green, red order
    run([&] {
        gui_lock(gui_);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), gui_display_get_frame_buffer(gui_, GuiDisplayIdFront)));
        gui_unlock(gui_);
    });
    EXPECT_EQ(pixels[0], 0x10);  // blue of the box
    EXPECT_EQ(pixels[2], 0xC0);  // red

    // Without a path: the state folder.
    const std::string back_path = zova_hal_state_path("snapshot-back.png");
    EXPECT_EQ(execute("snapshot back"), "OK " + back_path);
    ASSERT_TRUE(gfx_png_read(back_path, &pixels, &w, &h, &cf));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 80);
    ASSERT_EQ(cf, LV_COLOR_FORMAT_L8);
    run([&] {
        gui_lock(gui_);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), gui_display_get_frame_buffer(gui_, GuiDisplayIdBack)));
        gui_unlock(gui_);
    });
    // The grey box starts at pixel 0; pixel 4 is just right of the 4-pixel-wide box and reads 0.
    EXPECT_EQ(pixels[0], 0x80);
    EXPECT_EQ(pixels[4], 0x00);
}

TEST_F(SnapshotTest, BadRequestsAreRefused) {
    const std::string usage = "ERR usage: snapshot front|back [path]";
    EXPECT_EQ(execute("snapshot"), usage);
    EXPECT_EQ(execute("snapshot side"), usage);
    // A third word is refused even though both paths look valid.
    EXPECT_EQ(execute("snapshot front a.png b.png"), usage);
    const std::string missing = zova_hal_state_path("no/such/folder/x.png");
    // Only the start of the answer is compared, because the reason after the colon comes from
    // strerror.
    EXPECT_EQ(execute("snapshot back " + missing).rfind("ERR cannot write " + missing + ": ", 0), 0u);
}

}  // namespace
