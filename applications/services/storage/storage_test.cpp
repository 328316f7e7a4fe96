/*
 * Tests for the storage service, run against a simulated SD card: path routing and validation,
 * per-app "/data" and "/assets" aliases, mounting and the read-only backup volume, open-file
 * exclusivity across threads, large reads, name generation, rename, copy and recursive remove, and
 * the POSIX wrapper. Each test hands a body to with_storage, which starts the service and passes
 * it the Storage record. The body then works on the files through the small helpers. on_thread
 * runs a step under a chosen app id, because the aliases resolve by the calling thread's app id.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/storage/storage.h"
#include "services/storage/storage_i.h"
#include "services/storage/storage_posix.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/options/zova_hal_state_fixture.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

namespace {

class StorageTest : public ZovaHalStateTest {
protected:
    // Runs `body` with a started service on a card of `kind`.
    void with_storage(std::function<void(Storage*)> body,
                      ZovaHalSdCardKind kind = ZovaHalSdCardFactory) {
        // The card is created before the service thread starts, so the service finds it when it
        // mounts at startup; the record is closed only after body returns.
        run([&] {
            zova_hal_sdmmc_init();
            zova_hal_sdmmc_create_card(kind);
            ZovaThread* srv = zova_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
            zova_thread_set_appid(srv, "storage");
            zova_thread_start(srv);
            Storage* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
            body(storage);
            zova_record_close(RECORD_STORAGE);
        });
    }

    // Runs `body` on a new thread with `appid` and waits for it.
    static void on_thread(const char* appid, std::function<void()> body) {
        ZovaThread* thread = zova_thread_alloc();
        zova_thread_set_name(thread, appid);
        zova_thread_set_appid(thread, appid);
        zova_thread_set_stack_size(thread, 8192);
        // Passing the address of the local body works because the thread is joined before
        // on_thread returns, so the pointer never outlives the std::function.
        zova_thread_set_context(thread, &body);
        zova_thread_set_callback(thread, [](void* ctx) -> int32_t {
            (*static_cast<std::function<void()>*>(ctx))();
            return 0;
        });
        zova_thread_start(thread);
        zova_thread_join(thread);
        zova_thread_free(thread);
    }

    static bool write_file(Storage* storage, const char* path, const std::string& text) {
        File* file = storage_file_alloc(storage);
        // Returns false if the open fails or fewer than text.size() bytes are written; close and
        // free run in either case.
        bool ok = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                  storage_file_write(file, text.data(), text.size()) == text.size();
        storage_file_close(file);
        storage_file_free(file);
        return ok;
    }

    static std::string read_file(Storage* storage, const char* path) {
        File* file = storage_file_alloc(storage);
        std::string text;
        if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            text.resize(storage_file_size(file));
            // The second resize shrinks the string to the bytes actually read, so a short read
            // yields a shorter string rather than trailing zero bytes.
            text.resize(storage_file_read(file, text.data(), text.size()));
        } else {
            // The marker lets a failed open be told apart from an existing empty file, which reads
            // as "".
            text = "<missing>";
        }
        storage_file_close(file);
        storage_file_free(file);
        return text;
    }
};

TEST_F(StorageTest, RoutingRejectsBadPrefixes) {
    struct Case {
        const char* path;
        StorageType type;
    } cases[] = {{"/ext", ST_EXT}, {"/ext/a", ST_EXT}, {"/bkp/x", ST_BKP}, {"/ext2", ST_MAX},
                 {"/extra/file", ST_MAX}, {"/ex", ST_MAX}, {"/foo/x", ST_MAX}};
    // A prefix matches only when the volume name is followed by the end of the path or by '/', so
    // "/ext2", "/extra/file" and "/ex" all route to ST_MAX.
    for(const auto& c : cases) EXPECT_EQ(storage_get_type_by_path(c.path), c.type) << c.path;
    with_storage([](Storage* storage) {
        EXPECT_EQ(storage_common_stat(storage, "/extra/file", nullptr), FSE_INVALID_NAME);
        EXPECT_EQ(storage_common_stat(storage, "/ext2", nullptr), FSE_INVALID_NAME);
        EXPECT_STREQ(storage_error_get_desc(FSE_INVALID_NAME), "invalid name/path");
        uint64_t total = 0;
        // The free-space outputs are passed as nullptr; only the total is asked for, and it must
        // be non-zero for the mounted card.
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", &total, nullptr, nullptr), FSE_OK);
        EXPECT_GT(total, 0u);
        File* dir = storage_file_alloc(storage);
        EXPECT_TRUE(storage_dir_open(dir, "/ext"));
        storage_file_free(dir);
        // "/ext/" plus 1100 characters gives a 1105-character path, which the service must refuse
        // as an invalid name.
        std::string long_path = "/ext/" + std::string(1100, 'a');
        EXPECT_EQ(storage_common_stat(storage, long_path.c_str(), nullptr), FSE_INVALID_NAME);
    });
}

TEST_F(StorageTest, DataAliasUsesCallersAppid) {
    with_storage([](Storage* storage) {
        // Both threads write the same alias path, but each lands in its own folder under
        // apps_data, named by its app id.
        on_thread("alpha", [storage] { EXPECT_TRUE(write_file(storage, "/data/x.txt", "A")); });
        on_thread("beta", [storage] { EXPECT_TRUE(write_file(storage, "/data/x.txt", "B")); });
        EXPECT_EQ(read_file(storage, "/ext/apps_data/alpha/x.txt"), "A");
        EXPECT_EQ(read_file(storage, "/ext/apps_data/beta/x.txt"), "B");
    });
}

TEST_F(StorageTest, AssetsAliasCreatesNothingAndTimestampsFollowChanges) {
    with_storage([](Storage* storage) {
        on_thread("gamma", [storage] {
            File* file = storage_file_alloc(storage);
            // "/assets" resolves into the caller's asset folder, which nobody created.
            EXPECT_FALSE(storage_file_open(file, "/assets/a.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
            storage_file_free(file);
        });
        // The failed create above must not have made the asset folder as a side effect.
        EXPECT_FALSE(storage_dir_exists(storage, "/ext/apps_assets/gamma"));
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/apps_assets"));
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/apps_assets/gamma"));
        // Once both folder levels exist, the same alias write from "gamma" succeeds.
        on_thread("gamma", [storage] { EXPECT_TRUE(write_file(storage, "/assets/a.bin", "x")); });
        EXPECT_EQ(read_file(storage, "/ext/apps_assets/gamma/a.bin"), "x");

        uint32_t before = 0, after = 0;
        EXPECT_EQ(storage_common_timestamp(storage, "/ext", &before), FSE_OK);
        // The wait gives the clock time to move past `before`, so the write must raise the volume
        // timestamp.
        zova_delay_ms(2000);
        EXPECT_TRUE(write_file(storage, "/ext/t.txt", "t"));
        EXPECT_EQ(storage_common_timestamp(storage, "/ext", &after), FSE_OK);
        EXPECT_GT(after, before);
        // "/nowhere" has no known volume prefix, so it fails as an invalid name rather than as
        // missing.
        EXPECT_EQ(storage_common_timestamp(storage, "/nowhere", &after), FSE_INVALID_NAME);
    });
}

TEST_F(StorageTest, StartupMountsAndBackupIsReadOnly) {
    with_storage([](Storage* storage) {
        EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        EXPECT_EQ(storage_sd_status(storage, "/bkp"), FSE_OK);
        File* file = storage_file_alloc(storage);
        // The backup volume starts read-only, so a create-always write is denied even though the
        // volume is mounted.
        EXPECT_FALSE(storage_file_open(file, "/bkp/f", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_close(file);
        storage_backup_set_readonly(storage, false);
        // The same File is reused after close; clearing the read-only flag lets the create
        // succeed.
        EXPECT_TRUE(storage_file_open(file, "/bkp/f", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        storage_file_free(file);
    });
}

TEST_F(StorageTest, LegacyBackupPartitionStopsStart) {
    with_storage(
        [this](Storage* storage) {
            // With a legacy card, startup refuses the backup partition and leaves both volumes
            // unmounted, logging the partition size.
            EXPECT_EQ(storage_sd_status(storage, "/bkp"), FSE_NOT_READY);
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_NOT_READY);
            EXPECT_NE(log_text().find("Backup partition is too big, probably old partition "
                                      "table, size: "),
                      std::string::npos);
            // Repair works on the unmounted volumes.
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
            EXPECT_EQ(storage_sd_mount(storage, "/ext"), FSE_OK);
            EXPECT_EQ(storage_sd_status(storage, "/ext"), FSE_OK);
        },
        ZovaHalSdCardLegacy);
}

TEST_F(StorageTest, SecondOpenWaitsForClose) {
    with_storage([this](Storage* storage) {
        File* mine = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(mine, "/ext/a.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // The same thread re-opening under another spelling fails at once.
        for(const char* spelling : {"/ext/A.TXT", "/ext//a.txt", "/ext/a.txt"}) {
            File* again = storage_file_alloc(storage);
            EXPECT_FALSE(storage_file_open(again, spelling, FSAM_READ, FSOM_OPEN_EXISTING));
            EXPECT_EQ(storage_file_get_error(again), FSE_ALREADY_OPEN) << spelling;
            storage_file_free(again);
        }
        bool opened = false;
        // Another thread opening the same file (again with different case) blocks instead of
        // failing, until `mine` is closed.
        Spawned* other = spawn("other", 16, [&] {
            File* file = storage_file_alloc(storage);
            opened = storage_file_open(file, "/ext/A.txt", FSAM_READ, FSOM_OPEN_EXISTING);
            storage_file_free(file);
        });
        zova_delay_ms(100);
        // After 100 ms the other thread must still be waiting inside the open.
        EXPECT_FALSE(finished(other));
        storage_file_close(mine);
        while(!finished(other)) zova_delay_ms(1);
        EXPECT_TRUE(opened);
        storage_file_free(mine);
    });
}

TEST_F(StorageTest, LargeReadInTwoMessages) {
    with_storage([](Storage* storage) {
        std::string data(100000, 'x');
        // Byte i is (i * 7) truncated to char, e.g. i = 37 gives 259, stored as 3, so misplaced or
        // repeated chunks change the compared string.
        for(size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
        ASSERT_TRUE(write_file(storage, "/ext/big", data));
        EXPECT_EQ(read_file(storage, "/ext/big"), data);
    });
}

TEST_F(StorageTest, NextFilename) {
    with_storage([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        write_file(storage, "/ext/d/img.png", "");
        write_file(storage, "/ext/d/img1.png", "");
        char name[32];
        // img.png and img1.png exist, so the first free name is "img2"; the returned name carries
        // no extension.
        storage_get_next_filename(storage, "/ext/d", "img", ".png", name, sizeof(name));
        EXPECT_STREQ(name, "img2");
        // No "new" file exists, so the base name comes back unnumbered.
        storage_get_next_filename(storage, "/ext/d", "new", ".png", name, sizeof(name));
        EXPECT_STREQ(name, "new");
    });
}

TEST_F(StorageTest, RenameCases) {
    with_storage([](Storage* storage) {
        write_file(storage, "/ext/a", "AAA");
        write_file(storage, "/ext/b", "BBB");
        // Renaming a file onto itself succeeds and leaves its content intact.
        EXPECT_EQ(storage_common_rename(storage, "/ext/a", "/ext/a"), FSE_OK);
        EXPECT_EQ(read_file(storage, "/ext/a"), "AAA");
        // A missing source is reported as an invalid name, not as not-existing.
        EXPECT_EQ(storage_common_rename(storage, "/ext/missing", "/ext/x"), FSE_INVALID_NAME);
        // Renaming onto an existing file replaces it: b now holds a's content and a is gone.
        EXPECT_EQ(storage_common_rename(storage, "/ext/a", "/ext/b"), FSE_OK);
        EXPECT_EQ(read_file(storage, "/ext/b"), "AAA");
        EXPECT_FALSE(storage_common_exists(storage, "/ext/a"));
        // Into its own subtree.
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/t"));
        // The destination spells the folder with a capital T; the rename into its own subtree is
        // refused all the same.
        EXPECT_EQ(storage_common_rename(storage, "/ext/t", "/ext/T/sub"), FSE_INVALID_NAME);
        // A failing copy (source held open elsewhere makes nothing lost): destination kept.
        storage_backup_set_readonly(storage, true);
        // With the backup volume read-only again, the move from /ext to /bkp fails and the source
        // file stays readable with its content.
        EXPECT_NE(storage_common_rename(storage, "/ext/b", "/bkp/b"), FSE_OK);
        EXPECT_EQ(read_file(storage, "/ext/b"), "AAA");
    });
}

TEST_F(StorageTest, CopyTreeAndRecursiveRemoveWithOpenFile) {
    with_storage([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/src"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/src/sub"));
        write_file(storage, "/ext/src/f", "1");
        write_file(storage, "/ext/src/sub/g", "22");
        EXPECT_EQ(storage_common_copy(storage, "/ext/src", "/ext/dst"), FSE_OK);
        EXPECT_EQ(read_file(storage, "/ext/dst/sub/g"), "22");
        // Copying onto an existing file is refused with FSE_EXIST rather than overwriting it.
        EXPECT_EQ(storage_common_copy(storage, "/ext/src/f", "/ext/dst/f"), FSE_EXIST);

        File* held = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(held, "/ext/dst/sub/g", FSAM_READ, FSOM_OPEN_EXISTING));
        // A recursive remove fails while a file inside the tree is open, and that file is kept.
        EXPECT_FALSE(storage_simply_remove_recursive(storage, "/ext/dst"));
        EXPECT_TRUE(storage_common_exists(storage, "/ext/dst/sub/g"));
        storage_file_close(held);
        storage_file_free(held);
        // Once the held file is closed, the same remove deletes the whole tree.
        EXPECT_TRUE(storage_simply_remove_recursive(storage, "/ext/dst"));
        EXPECT_FALSE(storage_common_exists(storage, "/ext/dst"));
    });
}

TEST_F(StorageTest, PosixFlags) {
    with_storage([](Storage* storage) {
        (void)storage;
        // Opened with "w" flags, the file is truncated; after the append below it holds "hello!",
        // 6 bytes.
        int fd = storage_posix_open("/ext/p", O_WRONLY | O_CREAT | O_TRUNC);  // "w"
        ASSERT_GE(fd, 0);
        EXPECT_EQ(storage_posix_write(fd, "hello", 5), 5);
        storage_posix_close(fd);
        fd = storage_posix_open("/ext/p", O_WRONLY | O_CREAT | O_APPEND);  // "a"
        ASSERT_GE(fd, 0);
        EXPECT_EQ(storage_posix_write(fd, "!", 1), 1);
        storage_posix_close(fd);
        // O_EXCL with O_CREAT fails because the file already exists.
        EXPECT_EQ(storage_posix_open("/ext/p", O_WRONLY | O_CREAT | O_EXCL), -1);  // "wx"
        fd = storage_posix_open("/ext/p", O_RDONLY);
        ASSERT_GE(fd, 0);
        // Seeking 2 back from the end of the 6-byte file gives offset 4, so a 3-byte read returns
        // only "o!".
        EXPECT_EQ(storage_posix_lseek(fd, -2, SEEK_END), 4);
        char buf[4] = {};
        EXPECT_EQ(storage_posix_read(fd, buf, 3), 2);
        EXPECT_STREQ(buf, "o!");
        // A seek before the start is expected to land at offset 0 rather than fail.
        EXPECT_EQ(storage_posix_lseek(fd, -100, SEEK_END), 0);
        struct stat st;
        EXPECT_EQ(storage_posix_fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 6);
        storage_posix_close(fd);
    });
}

}  // namespace
