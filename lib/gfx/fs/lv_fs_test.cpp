/*
 * Tests drive-letter routing, size measuring that keeps the file position, NOT_IMP answers for
 * missing callbacks, extension parsing, and the fatal check on lower-case letters. The tests use
 * LvFsTestDrive objects, created per letter, whose `files` map holds file contents keyed by the
 * path after any drive prefix.
 */
#include "gfx/fs/lv_fs.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/fs/lv_fs_test_drive.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// Returns "<fail>" when the open fails. Otherwise it returns what a single read of at most 64
// bytes delivers.
std::string read_all(const char* path) {
    lv_fs_file_t f;
    if(lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) return "<fail>";
    char buf[64];
    uint32_t n = 0;
    EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    return std::string(buf, n);
}

TEST(LvFs, DriveLetterPicksDriverAndPlainPathsGoToC) {
    LvFsTestDrive c('C');
    LvFsTestDrive d('D');
    c.files["/ext/a.bin"] = "on C";
    d.files["/ext/a.bin"] = "on D";
    // 'd' is not a capital, so the full path "d:/ext/a.bin" goes unchanged to drive C.
    c.files["d:/ext/a.bin"] = "lower-case letter is part of the path";

    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/ext/a.bin", "on C"},
        {"C:/ext/a.bin", "on C"},
        {"D:/ext/a.bin", "on D"},
        {"d:/ext/a.bin", "lower-case letter is part of the path"},
        {"E:/ext/a.bin", "<fail>"},
        {"C:/ext/missing.bin", "<fail>"},
    };
    for(const Case& k : cases) EXPECT_EQ(read_all(k.path), k.expected) << k.path;
    // Each read_all closed its file, so neither drive's open_count is left above zero.
    EXPECT_EQ(c.open_count + d.open_count, 0);

    lv_fs_file_t f;
    EXPECT_EQ(lv_fs_open(&f, "E:/x", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_EQ(f.drv, nullptr);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_INV_PARAM);  // a failed open leaves nothing to close
}

TEST(LvFs, SizeKeepsPositionAndUnsetCallbacksAnswerNotImplemented) {
    LvFsTestDrive c('C');
    c.files["/f"] = "0123456789";
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "/f", LV_FS_MODE_RD), LV_FS_RES_OK);
    // Moving to 3 first lets the test see lv_fs_get_size put the position back.
    ASSERT_EQ(lv_fs_seek(&f, 3, LV_FS_SEEK_SET), LV_FS_RES_OK);
    uint32_t size = 0, pos = 0;
    EXPECT_EQ(lv_fs_get_size(&f, &size), LV_FS_RES_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);

    lv_fs_dir_t dir;
    // The C test drive answers LV_FS_RES_NOT_IMP for directories.
    EXPECT_EQ(lv_fs_dir_open(&dir, "/"), LV_FS_RES_NOT_IMP);
    // This driver has only a letter, so its open stops at the missing open_cb.
    lv_fs_drv_t bare;
    lv_fs_drv_init(&bare);
    bare.letter = 'B';
    lv_fs_drv_register(&bare);
    EXPECT_EQ(lv_fs_open(&f, "B:/f", LV_FS_MODE_RD), LV_FS_RES_NOT_IMP);
    lv_fs_drv_unregister('B');
    EXPECT_EQ(lv_fs_get_drv('B'), nullptr);
}

TEST(LvFs, Extension) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {{"/ext/a.bin", "bin"}, {"C:/x/b.tar.png", "png"}, {"/ext.d/noext", ""},
                 {"/a.", ""},           {"", ""}};
    for(const Case& k : cases) EXPECT_STREQ(lv_fs_get_ext(k.path), k.ext) << k.path;
}

TEST(LvFsDeathTest, RegisteringALetterOutsideAToZIsFatal) {
    lv_fs_drv_t drv;
    lv_fs_drv_init(&drv);
    // A lower-case letter fails the check in lv_fs_drv_register.
    drv.letter = 'c';
    EXPECT_EXIT(lv_fs_drv_register(&drv), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
                "zova_check failed");
}

}  // namespace
