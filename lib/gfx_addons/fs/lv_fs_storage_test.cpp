/*
 * Tests the driver through the public lv_fs calls against a storage fixture backed by host files.
 * Each test seeds files with put_file and runs its body inside run_fs, with the driver registered.
 * Some tests then inspect the host files afterwards. The tests cover reads with and without the
 * drive letter, open failures, seek arithmetic, writes in place and directory listing.
 */
#include "gfx_addons/fs/lv_fs_storage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gfx/fs/lv_fs.h"
#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

class LvFsStorageTest : public ToolboxStorageTest {
protected:
    // Runs `body` with the storage driver registered.
    void run_fs(const std::function<void()>& body) {
        // Registration happens inside run_storage so the Storage stays open while the driver uses
        // it. Unregistering before that scope ends lets the next test register again.
        run_storage([&](Storage* storage) {
            lv_fs_storage_register(storage);
            body();
            lv_fs_drv_unregister('C');
        });
    }
};

TEST_F(LvFsStorageTest, ReadsThroughStorageWithAndWithoutDriveLetter) {
    put_file("/ext/apps_assets/gui/a.bin", "abcdef");
    run_fs([] {
        for(const char* path : {"/ext/apps_assets/gui/a.bin", "C:/ext/apps_assets/gui/a.bin"}) {
            lv_fs_file_t f;
            ASSERT_EQ(lv_fs_open(&f, path, LV_FS_MODE_RD), LV_FS_RES_OK) << path;
            char buf[16];
            uint32_t n = 0;
            EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
            EXPECT_EQ(std::string(buf, n), "abcdef");
            // A read at the end of the file still succeeds and returns 0 bytes.
            EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
        }
        lv_fs_file_t f;
        EXPECT_NE(lv_fs_open(&f, "/ext/apps_assets/gui/missing.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        // Only drive C is registered, so another letter fails.
        EXPECT_NE(lv_fs_open(&f, "D:/ext/apps_assets/gui/a.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        // Writing opens existing files only.
        EXPECT_NE(lv_fs_open(&f, "/ext/new.txt", LV_FS_MODE_WR), LV_FS_RES_OK);
    });
    EXPECT_FALSE(host_exists("/ext/new.txt"));
}

TEST_F(LvFsStorageTest, SeekRules) {
    put_file("/ext/four", "wxyz");
    run_fs([] {
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "/ext/four", LV_FS_MODE_RD), LV_FS_RES_OK);
        // Each case first seeks to `start`, then applies `offset` with `whence`. For example, {3,
        // 10, END} clamps to 0 in a 4-byte file, and {1, 2, CUR} lands on 3.
        struct Case {
            uint32_t start;
            uint32_t offset;
            lv_fs_whence_t whence;
            uint32_t expected;
        } cases[] = {
            {0, 2, LV_FS_SEEK_SET, 2}, {1, 2, LV_FS_SEEK_CUR, 3}, {0, 1, LV_FS_SEEK_END, 3},
            {0, 4, LV_FS_SEEK_END, 0}, {3, 10, LV_FS_SEEK_END, 0}, {2, 0, LV_FS_SEEK_END, 4},
        };
        for(const Case& k : cases) {
            ASSERT_EQ(lv_fs_seek(&f, k.start, LV_FS_SEEK_SET), LV_FS_RES_OK);
            EXPECT_EQ(lv_fs_seek(&f, k.offset, k.whence), LV_FS_RES_OK);
            // The seed of 99 exposes a tell that succeeds without writing a position.
            uint32_t pos = 99;
            EXPECT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
            EXPECT_EQ(pos, k.expected) << k.start << " " << k.offset << " " << int(k.whence);
        }
        uint32_t size = 0;
        EXPECT_EQ(lv_fs_get_size(&f, &size), LV_FS_RES_OK);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    });
}

TEST_F(LvFsStorageTest, WritesExistingFileAndListsDirectory) {
    put_file("/ext/d/one", "1111");
    put_file("/ext/d/two", "");
    run_fs([] {
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "C:/ext/d/one", LV_FS_MODE_WR), LV_FS_RES_OK);
        uint32_t n = 0;
        EXPECT_EQ(lv_fs_write(&f, "ab", 2, &n), LV_FS_RES_OK);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);

        lv_fs_dir_t dir;
        ASSERT_EQ(lv_fs_dir_open(&dir, "/ext/d"), LV_FS_RES_OK);
        std::set<std::string> names;
        char name[64];
        while(lv_fs_dir_read(&dir, name, sizeof(name)) == LV_FS_RES_OK && name[0]) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"one", "two"}));
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_dir_open(&dir, "/ext/none"), LV_FS_RES_OK);
    });
    // Writing "ab" at offset 0 overwrites the first two bytes and keeps the rest, so the file is
    // not truncated.
    EXPECT_EQ(file_text("/ext/d/one"), "ab11");
}

}  // namespace
