/*
 * Tests the .anim reader against files written to test storage, which is mounted as an lv_fs drive
 * for the length of each test. A table of crafted headers checks which files are accepted, the
 * exact error lines each one logs, and the playback period. A three-frame file checks seeking,
 * reading in sequence, the one-time failure log after reading past the end, and recovery through
 * reopen. A null path must end the process through the check macro.
 */
#include "services/gui/anim_image_file/anim_image_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/fs/lv_fs.h"
#include "gfx_addons/fs/lv_fs_storage.h"
#include "toolbox/stream/toolbox_storage_fixture.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// Prepends the header's raw bytes, in memory order, to the body. This matches the little-endian
// layout the reader reads in place.
std::string anim_bytes(AnimImageFileHeader h, const std::string& body) {
    return std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + body;
}

AnimImageFileHeader header(uint32_t fps, uint32_t bpp, uint32_t w, uint32_t h, uint32_t frames) {
    return AnimImageFileHeader{ANIM_IMAGE_FILE_MAGIC, 0, fps, bpp, w, h, frames};
}

class AnimImageFileTest : public ToolboxStorageTest {
protected:
    // Mounts the fixture's storage as an lv_fs driver, runs the body, then unregisters drive 'C'
    // so the next test can register it again.
    void run_fs(const std::function<void()>& body) {
        run_storage([&](Storage* storage) {
            lv_fs_storage_register(storage);
            body();
            lv_fs_drv_unregister('C');
        });
    }

    // The "AnimImage" messages logged since the last call.
    std::vector<std::string> messages() {
        std::vector<std::string> found;
        // Marks the start of each error-level line under the AnimImage tag. The text after the
        // mark, up to the line end, is the message.
        static const std::string mark = "[E][AnimImage] \x1b[0m";
        std::string text = log_text();
        for(size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            at += mark.size();
            found.push_back(text.substr(at, text.find_first_of("\r\n", at) - at));
        }
        // Clearing the log makes each call return only what was logged since the previous call, so
        // every case sees just its own lines.
        clear_log();
        return found;
    }
};

TEST_F(AnimImageFileTest, HeaderChecks) {
    // 10 frames of 72 * 16 * 3 = 3456 bytes make 34560 bytes. With the 28-byte header, a valid
    // file is 34588 bytes long, which the one_more and one_less cases miss by one.
    const std::string body10(34560, 'x');  // 10 frames of 72 x 16 RGB888
    AnimImageFileHeader bad_magic = header(10, 3, 72, 16, 10);
    // Both the magic and the version are wrong, yet only the magic error is expected. This shows
    // the checks stop at the first failure, in order.
    bad_magic.magic = 104;
    bad_magic.format_version = 1;
    AnimImageFileHeader bad_version = header(10, 3, 72, 16, 10);
    bad_version.format_version = 1;
    const std::string corrupt = "Corrupt or invalid file";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> log;  // empty: accepted
        uint32_t period_ms;
    } cases[] = {
        {"valid", anim_bytes(header(10, 3, 72, 16, 10), body10), {}, 100},
        {"one_more", anim_bytes(header(10, 3, 72, 16, 10), body10 + "x"),
         {"Frames: 10, BPP: 3, Width: 72, Height: 16", "Incorrect file size: 34589. Expected size: 34588", corrupt}},
        {"one_less", anim_bytes(header(10, 3, 72, 16, 10), body10.substr(1)),
         {"Frames: 10, BPP: 3, Width: 72, Height: 16", "Incorrect file size: 34587. Expected size: 34588", corrupt}},
        {"fps100", anim_bytes(header(100, 1, 2, 2, 1), "abcd"), {}, 10},
        {"fps0", anim_bytes(header(0, 1, 2, 2, 1), "abcd"), {}, 0},
        {"fps101", anim_bytes(header(101, 1, 2, 2, 1), "abcd"), {"Unsupported fps: 101. Must be less than 100", corrupt}},
        {"bpp4", anim_bytes(header(10, 4, 1, 1, 1), "abcd"),
         {"Unsupported bytes per pixel: 4. Must be 3 (RGB888) or 1 (L8)", corrupt}},
        {"magic", anim_bytes(bad_magic, body10), {"Invalid magic num: 104", corrupt}},
        {"version", anim_bytes(bad_version, body10), {"Invalid  format version: 1", corrupt}},
        {"no_frames", anim_bytes(header(10, 3, 72, 16, 0), ""),
         {"Empty animation: Frames: 0, Width: 72, Height: 16", corrupt}},
        {"no_width", anim_bytes(header(10, 3, 0, 16, 10), ""),
         {"Empty animation: Frames: 10, Width: 0, Height: 16", corrupt}},
        {"too_wide", anim_bytes(header(10, 1, 4097, 1, 1), std::string(4097, 'x')),
         {"Unsupported size: 4097x1. Must be at most 4096x4096", corrupt}},
        // 4096 * 4096 * 256 is 2^32: in 32 bits the expected size would wrap to the header alone.
        {"wraps", anim_bytes(header(10, 1, 4096, 4096, 256), ""),
         {"Frames: 256, BPP: 1, Width: 4096, Height: 4096", "Incorrect file size: 28. Expected size: 4294967324",
          corrupt}},
        {"frame_over_heap", anim_bytes(header(10, 3, 2048, 1024, 1), std::string(2048u * 1024u * 3u, 'x')),
         {"No memory for a frame of 6291456 bytes", corrupt}},
        {"short_header", anim_bytes(header(10, 1, 2, 2, 1), "").substr(0, 27), {"Failed to read file header"}},
    };
    // Every file is written before the drive is mounted, so the cases only read.
    for(const Case& k : cases) put_file(std::string("/ext/a/") + k.name + ".anim", k.bytes);
    run_fs([&] {
        AnimImageFile* file = anim_image_file_alloc();
        for(const Case& k : cases) {
            std::string path = std::string("/ext/a/") + k.name + ".anim";
            // One reader serves every case in turn, so each open must also drop the previous
            // case's path and open file.
            EXPECT_EQ(anim_image_file_open(file, path.c_str()), k.log.empty()) << k.name;
            EXPECT_EQ(anim_image_file_is_open(file), k.log.empty()) << k.name;
            EXPECT_EQ(messages(), k.log) << k.name;
            if(k.log.empty()) {
                // Periods come from integer division: 1000 / 10 = 100, 1000 / 100 = 10, and fps 0
                // gives 0.
                EXPECT_EQ(anim_image_file_get_period_ms(file), k.period_ms) << k.name;
            }
        }
        EXPECT_FALSE(anim_image_file_open(file, "/ext/a/missing.anim"));
        EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open file /ext/a/missing.anim"});
        anim_image_file_free(file);
    });
}

TEST_F(AnimImageFileTest, FramesArePositionedAndReadInTurnAndAFailureLogsOnce) {
    const std::string frames = "AAAABBBBCCCC";  // three 2 x 2 L8 frames
    put_file("/ext/a/abc_2x2.anim", anim_bytes(header(25, 1, 2, 2, 3), frames));
    run_fs([&] {
        AnimImageFile* file = anim_image_file_alloc();
        ASSERT_TRUE(anim_image_file_open(file, "C:/ext/a/abc_2x2.anim"));
        EXPECT_EQ(anim_image_file_get_frame_size(file), 4u);
        EXPECT_EQ(anim_image_file_get_header(file)->frame_count, 3u);
        uint8_t buf[4];
        auto frame = [&] { return std::string(reinterpret_cast<char*>(buf), 4); };

        ASSERT_TRUE(anim_image_file_seek_frame(file, 1));
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        EXPECT_EQ(frame(), "BBBB");
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        EXPECT_EQ(frame(), "CCCC");
        // Past the last frame: logged once, the file closed, later ticks stay quiet.
        for(int tick = 0; tick < 3; tick++) {
            EXPECT_FALSE(anim_image_file_read_frame(file, buf));
            EXPECT_FALSE(anim_image_file_seek_frame(file, 0));
        }
        EXPECT_FALSE(anim_image_file_is_open(file));
        EXPECT_EQ(messages(), std::vector<std::string>{"Failed to read a frame from file"});

        // Reopen uses the kept path and clears the failed flag, so the following seek failure is
        // logged again.
        ASSERT_TRUE(anim_image_file_reopen(file));
        ASSERT_TRUE(anim_image_file_seek_frame(file, 0));
        ASSERT_TRUE(anim_image_file_read_frame(file, buf));
        EXPECT_EQ(frame(), "AAAA");
        EXPECT_FALSE(anim_image_file_seek_frame(file, 3));
        EXPECT_EQ(messages(), std::vector<std::string>{"Failed to seek file C:/ext/a/abc_2x2.anim"});
        anim_image_file_close(file);
        // Closing an already closed file logs nothing.
        EXPECT_EQ(messages(), std::vector<std::string>{});
        anim_image_file_free(file);
    });
}

TEST_F(AnimImageFileTest, NullPathIsFatal) {
    run_fs([] {
        AnimImageFile* file = anim_image_file_alloc();
        // The check runs in a child process: a null path must stop it with the crash exit status
        // and the "zova_check failed" text.
        EXPECT_EXIT(anim_image_file_open(file, nullptr), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
                    "zova_check failed");
        anim_image_file_free(file);
    });
}

}  // namespace
