/*
 * Exercises the storage back end's two volumes end to end inside the host card model: result and
 * open-mode mapping, names found without regard to case, FAT name rules, open modes, directory
 * reads, seeks, a full disk, cluster-based space, partitioning, formatting, a card that does not
 * answer, and paths that try to leave a volume. Each test runs its body through run() on the
 * firmware thread after SetUp has attached both volumes, brought the card up and mounted them. The
 * back end keeps per-file state through the two handle functions defined here. Results are checked
 * both through the operation table and by reading the volume folders on the host.
 */
#include "services/storage/ext/storage_ext.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zova_hal/options/zova_hal_state_fixture.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

// The service's handle list, reduced to what the back end uses.
namespace {
// Keyed by the File and the StorageData pointer together, so one File object can carry separate
// state on each volume. TearDown clears it because test File objects live on the stack, and a
// later test can reuse an address that would otherwise find an old entry.
std::map<std::pair<const File*, const StorageData*>, void*> handles;
}  // namespace

// Always succeeds; a second call for the same pair replaces the stored pointer.
bool storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    handles[{file, storage}] = file_data;
    return true;
}

// Returns nullptr for a pair that was never set, as after TearDown has cleared the map.
void* storage_get_storage_file_data(const File* file, StorageData* storage) {
    auto found = handles.find({file, storage});
    return found == handles.end() ? nullptr : found->second;
}

namespace {

const uint64_t kMiB = 1024 * 1024;

// Reads the whole host file in binary; a missing file gives an empty string, since the stream
// starts failed and the iterator range is empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class StorageExtTest : public ZovaHalStateTest {
protected:
    // Order matters: both volumes are attached before the card is brought up, and mounting comes
    // last. Every test starts on a 600 MiB card, which splits into 256 MiB for "/bkp" and 344 MiB
    // for "/ext".
    void SetUp() override {
        ZovaHalStateTest::SetUp();
        set_card_size(600 * kMiB);
        // The back end runs on a firmware thread (its state lives on the firmware heap).
        run([&] {
            for(uint8_t unit = 0; unit < 2; unit++) storage_ext_init(&volume[unit], unit);
            ASSERT_EQ(storage_ext_init_bsp(), 0);
            mount_both();
        });
    }
    // Deinit runs on the firmware thread like init, because it frees state on the firmware heap.
    void TearDown() override {
        run([&] {
            for(StorageData& data : volume) storage_ext_deinit(&data);
        });
        handles.clear();
        ZovaHalStateTest::TearDown();
    }

    // Copies the current options and changes only the card size, so every other option set by the
    // fixture stays in force.
    static void set_card_size(uint64_t size) {
        ZovaHalOptions options = *zova_hal_options_get();
        options.card_size = size;
        zova_hal_options_set(&options);
    }
    // A failed ASSERT here ends only this helper and the lambda that called it; gtest still marks
    // the test failed.
    void mount_both() {
        ASSERT_EQ(storage_ext_mount(&bkp()), FSE_OK);
        ASSERT_EQ(storage_ext_mount(&ext()), FSE_OK);
    }

    StorageData& bkp() { return volume[0]; }
    StorageData& ext() { return volume[1]; }
    const FS_Api& api() { return storage_ext_api; }

    // Defaults to "/ext", where most tests work.
    bool open(File* file, const char* path, FS_AccessMode access, FS_OpenMode mode,
              StorageData* on = nullptr) {
        return api().file.open(on ? on : &ext(), file, path, access, mode);
    }
    void close(File* file, StorageData* on = nullptr) { api().file.close(on ? on : &ext(), file); }

    // Writes `text` to a new file of "/ext"; true on success.
    bool put(const char* path, const std::string& text) {
        // The length is cast to uint16_t, so a text over 65535 bytes would wrap and the final size
        // check would return false.
        File file{};
        // FSOM_CREATE_ALWAYS rewrites an existing file, which the case test relies on when it
        // writes through a differently cased path.
        if(!open(&file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) return false;
        uint16_t written = api().file.write(&ext(), &file, text.data(), static_cast<uint16_t>(text.size()));
        close(&file);
        return written == text.size();
    }

    // Names are sorted so comparisons do not depend on the order the volume returns them; each
    // name is cut to the 63 characters that fit the buffer.
    std::vector<std::string> list(const char* path) {
        File dir{};
        std::vector<std::string> names;
        EXPECT_TRUE(api().dir.open(&ext(), &dir, path));
        char name[64];
        FileInfo info;
        while(api().dir.read(&ext(), &dir, &info, name, sizeof(name))) names.push_back(name);
        api().dir.close(&ext(), &dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Host folder that models volume 1; tests read it directly to see what reached the card.
    std::string ext_dir() { return zova_hal_sdmmc_volume_dir(1); }

    StorageData volume[2];
};

TEST_F(StorageExtTest, ErrorMapping) {
    run([&] {
        // FR_NO_FILESYSTEM maps to FSE_NOT_EXIST, the error the blank-card test expects from
        // mount; FR_INVALID_OBJECT maps to FSE_INVALID_PARAMETER, which a stale handle gives after
        // a format.
        const std::pair<FRESULT, FS_Error> table[] = {
            {FR_OK, FSE_OK},
            {FR_DISK_ERR, FSE_INTERNAL},
            {FR_INT_ERR, FSE_INTERNAL},
            {FR_NOT_READY, FSE_NOT_READY},
            {FR_NO_FILE, FSE_NOT_EXIST},
            {FR_NO_PATH, FSE_NOT_EXIST},
            {FR_INVALID_NAME, FSE_INVALID_NAME},
            {FR_DENIED, FSE_DENIED},
            {FR_EXIST, FSE_EXIST},
            {FR_INVALID_OBJECT, FSE_INVALID_PARAMETER},
            {FR_WRITE_PROTECTED, FSE_INTERNAL},
            {FR_INVALID_DRIVE, FSE_INTERNAL},
            {FR_NOT_ENABLED, FSE_INTERNAL},
            {FR_NO_FILESYSTEM, FSE_NOT_EXIST},
            {FR_MKFS_ABORTED, FSE_INTERNAL},
            {FR_TIMEOUT, FSE_INTERNAL},
            {FR_LOCKED, FSE_INTERNAL},
            {FR_NOT_ENOUGH_CORE, FSE_INTERNAL},
            {FR_TOO_MANY_OPEN_FILES, FSE_INTERNAL},
            {FR_INVALID_PARAMETER, FSE_INVALID_PARAMETER},
        };
        for(const auto& [result, error] : table) {
            EXPECT_EQ(storage_ext_parse_error(result), error) << result;
        }
    });
}

TEST_F(StorageExtTest, OpenFlagsMapping) {
    run([&] {
        struct Case {
            int access, mode;
            uint8_t flags;
        };
        // In the fourth row, append plus open-always yields only FA_OPEN_APPEND, because 0x30
        // already contains the 0x10 bit of FA_OPEN_ALWAYS.
        const Case table[] = {
            {FSAM_READ, FSOM_OPEN_EXISTING, FA_READ},
            {FSAM_WRITE, FSOM_OPEN_ALWAYS, FA_WRITE | FA_OPEN_ALWAYS},
            {FSAM_READ_WRITE, FSOM_OPEN_APPEND, FA_READ | FA_WRITE | FA_OPEN_APPEND},
            {FSAM_WRITE, FSOM_OPEN_APPEND | FSOM_OPEN_ALWAYS, FA_WRITE | FA_OPEN_APPEND},
            {FSAM_WRITE, FSOM_CREATE_NEW, FA_WRITE | FA_CREATE_NEW},
            {FSAM_READ_WRITE, FSOM_CREATE_ALWAYS, FA_READ | FA_WRITE | FA_CREATE_ALWAYS},
        };
        for(const Case& row : table) {
            EXPECT_EQ(storage_ext_open_flags(static_cast<FS_AccessMode>(row.access),
                                             static_cast<FS_OpenMode>(row.mode)),
                      row.flags);
        }
        EXPECT_STREQ(storage_ext_prefix(&bkp()), "0:/");
        EXPECT_STREQ(storage_ext_prefix(&ext()), "1:/");
    });
}

TEST_F(StorageExtTest, NamesAreFoundWithoutRegardToCaseAndKeepTheirCase) {
    run([&] {
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/Photos"), FSE_OK);
        // Fails because "Photos" already matches without regard to case.
        EXPECT_EQ(api().common.mkdir(&ext(), "1:/PHOTOS"), FSE_EXIST);
        ASSERT_TRUE(put("1:/photos/Cat.BIN", "meow"));
        ASSERT_TRUE(put("1:/PHOTOS/cat.bin", "purr"));  // the same file, rewritten

        // The listing shows each name with the letters it was created with, not the later
        // spellings.
        EXPECT_EQ(list("1:/"), std::vector<std::string>{"Photos"});
        EXPECT_EQ(list("1:/pHoToS"), std::vector<std::string>{"Cat.BIN"});
        // Only "Cat.BIN" exists on the host, and it now holds the second text.
        EXPECT_EQ(slurp(ext_dir() + "/Photos/Cat.BIN"), "purr");

        FileInfo info;
        EXPECT_EQ(api().common.stat(&ext(), "1:/PHOTOS/CAT.bin", &info), FSE_OK);
        EXPECT_EQ(info.size, 4u);
        // A plain file reports no flags; a directory reports only FSF_DIRECTORY.
        EXPECT_EQ(info.flags, 0);
        EXPECT_EQ(api().common.stat(&ext(), "1:/photos", &info), FSE_OK);
        EXPECT_EQ(info.flags, FSF_DIRECTORY);

        // Doubled separators count as one.
        EXPECT_EQ(api().common.stat(&ext(), "1://photos///cat.bin", &info), FSE_OK);

        EXPECT_TRUE(api().common.equivalent_path("1:/Photos/Cat.BIN", "1:/photos/cat.bin"));
        // Whole names are compared, so a prefix is not equivalent.
        EXPECT_FALSE(api().common.equivalent_path("1:/photos/cat.bin", "1:/photos/cat.bi"));

        EXPECT_EQ(api().common.remove(&ext(), "1:/PHOTOS/CAT.BIN"), FSE_OK);
        EXPECT_FALSE(std::filesystem::exists(ext_dir() + "/Photos/Cat.BIN"));
    });
}

TEST_F(StorageExtTest, NameRules) {
    run([&] {
        // Covers the FAT reserved characters, control characters, names ending in a dot or a
        // space, the "." and ".." components, and two byte sequences the back end refuses.
        const char* invalid[] = {
            "1:/a\"b", "1:/a*b", "1:/a:b", "1:/a<b", "1:/a>b", "1:/a?b", "1:/a\\b", "1:/a|b",
            "1:/tab\there", "1:/del\x7f", "1:/dot.", "1:/space ", "1:/.", "1:/..", "1:/ok/..",
            "1:/bad\xff\xfeutf8", "1:/overlong\xc0\xaf",
        };
        for(const char* path : invalid) {
            EXPECT_EQ(api().common.mkdir(&ext(), path), FSE_INVALID_NAME) << path;
            File file{};
            EXPECT_FALSE(open(&file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) << path;
            // Both the mapped error and the raw result code kept in internal_error_id are checked.
            EXPECT_EQ(file.error_id, FSE_INVALID_NAME) << path;
            EXPECT_EQ(file.internal_error_id, FR_INVALID_NAME) << path;
        }
        // Leading dots, inner spaces, several dots, bytes above 0x7f and brackets are all allowed.
        const char* valid[] = {"1:/.hidden", "1:/a b", "1:/x.tar.gz", "1:/\xc3\xa9t\xc3\xa9", "1:/[1]+(2)"};
        for(const char* path : valid) EXPECT_EQ(api().common.mkdir(&ext(), path), FSE_OK) << path;
        // "1:/" plus 256 characters gives a single component one character over the limit.
        std::string long_name = "1:/" + std::string(256, 'n');
        EXPECT_EQ(api().common.mkdir(&ext(), long_name.c_str()), FSE_INVALID_NAME);
        // The first 258 bytes keep "1:/" and 255 characters, the longest name accepted.
        EXPECT_EQ(api().common.mkdir(&ext(), long_name.substr(0, 258).c_str()), FSE_OK);
        // The root itself cannot be created, so it counts as an invalid name.
        EXPECT_EQ(api().common.mkdir(&ext(), "1:/"), FSE_INVALID_NAME);
    });
}

TEST_F(StorageExtTest, OpenModesAndTheirErrors) {
    run([&] {
        ASSERT_TRUE(put("1:/a.txt", "hello"));
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/dir"), FSE_OK);
        struct Case {
            const char* path;
            int access, mode;
            FRESULT result;
        };
        // "1:/a.txt/x" is FR_NO_PATH because a file cannot be a parent; a directory opened for
        // reading is FR_NO_FILE but for writing FR_DENIED; the root is not a file name.
        const Case table[] = {
            {"1:/a.txt", FSAM_WRITE, FSOM_CREATE_NEW, FR_EXIST},
            {"1:/A.TXT", FSAM_READ, FSOM_OPEN_EXISTING, FR_OK},
            {"1:/missing", FSAM_READ, FSOM_OPEN_EXISTING, FR_NO_FILE},
            {"1:/no/such", FSAM_WRITE, FSOM_CREATE_ALWAYS, FR_NO_PATH},
            {"1:/a.txt/x", FSAM_WRITE, FSOM_CREATE_ALWAYS, FR_NO_PATH},
            {"1:/dir", FSAM_READ, FSOM_OPEN_EXISTING, FR_NO_FILE},
            {"1:/dir", FSAM_WRITE, FSOM_OPEN_ALWAYS, FR_DENIED},
            {"1:/", FSAM_READ, FSOM_OPEN_EXISTING, FR_INVALID_NAME},
            {"0:/a.txt", FSAM_READ, FSOM_OPEN_EXISTING, FR_INVALID_DRIVE},  // another volume's path
        };
        for(const Case& row : table) {
            File file{};
            bool opened = open(&file, row.path, static_cast<FS_AccessMode>(row.access),
                               static_cast<FS_OpenMode>(row.mode));
            EXPECT_EQ(opened, row.result == FR_OK) << row.path;
            EXPECT_EQ(file.internal_error_id, row.result) << row.path;
            // Ties each raw code to the mapping tested in ErrorMapping.
            EXPECT_EQ(file.error_id, storage_ext_parse_error(row.result)) << row.path;
            if(opened) close(&file);
        }

        // Append starts at the end; a file opened for reading cannot be written.
        File file{};
        ASSERT_TRUE(open(&file, "1:/a.txt", FSAM_WRITE, FSOM_OPEN_APPEND));
        // "hello" is 5 bytes, so append mode puts the position at 5.
        EXPECT_EQ(api().file.tell(&ext(), &file), 5u);
        EXPECT_EQ(api().file.write(&ext(), &file, " you", 4), 4);
        close(&file);
        EXPECT_EQ(slurp(ext_dir() + "/a.txt"), "hello you");
        ASSERT_TRUE(open(&file, "1:/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        // A write on a read-only handle writes nothing and records FSE_DENIED, while the handle
        // stays usable for reading.
        EXPECT_EQ(api().file.write(&ext(), &file, "x", 1), 0);
        EXPECT_EQ(file.error_id, FSE_DENIED);
        char buffer[16] = {};
        // "hello you" is 9 bytes, so a 16-byte read returns 9 and leaves the position at the end.
        EXPECT_EQ(api().file.read(&ext(), &file, buffer, sizeof(buffer)), 9);
        EXPECT_TRUE(api().file.eof(&ext(), &file));
        close(&file);
    });
}

TEST_F(StorageExtTest, DirectoryReadPastTheEndAndRewind) {
    run([&] {
        ASSERT_TRUE(put("1:/one", "1"));
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/Two"), FSE_OK);
        File dir{};
        ASSERT_TRUE(api().dir.open(&ext(), &dir, "1:/"));
        char name[8];
        FileInfo info;
        int entries = 0;
        while(api().dir.read(&ext(), &dir, &info, name, sizeof(name))) entries++;
        // "one" and "Two" both fit the 8-byte buffer.
        EXPECT_EQ(entries, 2);
        // The end of the listing is reported as FSE_NOT_EXIST, and further reads keep reporting
        // it.
        EXPECT_EQ(dir.error_id, FSE_NOT_EXIST);
        EXPECT_FALSE(api().dir.read(&ext(), &dir, &info, name, sizeof(name)));
        EXPECT_EQ(dir.error_id, FSE_NOT_EXIST);

        // Rewind restarts the listing from the first entry.
        ASSERT_TRUE(api().dir.rewind(&ext(), &dir));
        EXPECT_TRUE(api().dir.read(&ext(), &dir, &info, name, sizeof(name)));
        // A name longer than the buffer is cut.
        char tiny[3];
        ASSERT_TRUE(api().dir.rewind(&ext(), &dir));
        ASSERT_TRUE(api().dir.read(&ext(), &dir, &info, tiny, sizeof(tiny)));
        // A 3-byte buffer holds two characters and the terminator.
        EXPECT_EQ(std::string(tiny).size(), 2u);
        api().dir.close(&ext(), &dir);

        File not_dir{};
        // Opening a file as a directory fails with FSE_NOT_EXIST, not a separate error.
        EXPECT_FALSE(api().dir.open(&ext(), &not_dir, "1:/one"));
        EXPECT_EQ(not_dir.error_id, FSE_NOT_EXIST);
    });
}

TEST_F(StorageExtTest, SeekExtendsAFileOpenForWritingOnly) {
    run([&] {
        ASSERT_TRUE(put("1:/f", "abc"));
        File file{};
        ASSERT_TRUE(open(&file, "1:/f", FSAM_READ, FSOM_OPEN_EXISTING));
        // A read-only handle cannot grow the file, so the seek succeeds but stops at the size of
        // 3.
        EXPECT_TRUE(api().file.seek(&ext(), &file, 100, true));
        EXPECT_EQ(api().file.tell(&ext(), &file), 3u);  // clipped to the size
        close(&file);

        ASSERT_TRUE(open(&file, "1:/f", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        // Absolute 2, then relative 8, lands at 10, past the 3-byte end; on a writable handle that
        // grows the file to 10.
        EXPECT_TRUE(api().file.seek(&ext(), &file, 2, true));
        EXPECT_TRUE(api().file.seek(&ext(), &file, 8, false));  // relative
        EXPECT_EQ(api().file.tell(&ext(), &file), 10u);
        EXPECT_EQ(api().file.size(&ext(), &file), 10u);
        EXPECT_TRUE(api().file.eof(&ext(), &file));
        EXPECT_TRUE(api().file.seek(&ext(), &file, 4, true));
        // Truncates at position 4, keeping "abc" and the first zero byte from the earlier growth.
        EXPECT_TRUE(api().file.truncate(&ext(), &file));
        EXPECT_EQ(api().file.size(&ext(), &file), 4u);
        close(&file);
        EXPECT_EQ(slurp(ext_dir() + "/f"), std::string("abc\0", 4));
    });
}

TEST_F(StorageExtTest, FullVolumeGivesAShortWriteAndDenied) {
    run([&] {
        // free_space is the space before the file exists; it is reused at the end to check the
        // space comes back.
        uint64_t total = 0, free_space = 0;
        ASSERT_EQ(api().common.fs_info(&ext(), "1:/", &total, &free_space), FSE_OK);
        File file{};
        ASSERT_TRUE(open(&file, "1:/big", FSAM_WRITE, FSOM_CREATE_NEW));
        // Grow the file to 100 bytes short of the free space (all but its last cluster full).
        ASSERT_TRUE(api().file.seek(&ext(), &file, static_cast<uint32_t>(free_space - 100), true));
        char data[300] = {};
        // Only the 100 bytes left fit; the other 200 are dropped and the handle records
        // FSE_DENIED.
        EXPECT_EQ(api().file.write(&ext(), &file, data, sizeof(data)), 100);
        EXPECT_EQ(file.error_id, FSE_DENIED);
        EXPECT_EQ(api().file.write(&ext(), &file, data, 1), 0);
        // A relative seek of 1 would need space past the end, so it fails on a full volume.
        EXPECT_FALSE(api().file.seek(&ext(), &file, 1, false));
        close(&file);
        // A new directory needs a cluster, and none is left.
        EXPECT_EQ(api().common.mkdir(&ext(), "1:/more"), FSE_DENIED);
        uint64_t left = 1;
        ASSERT_EQ(api().common.fs_info(&ext(), "1:/", &total, &left), FSE_OK);
        EXPECT_EQ(left, 0u);

        // Removing the file gives the space back.
        EXPECT_EQ(api().common.remove(&ext(), "1:/big"), FSE_OK);
        // mkdir takes one 32768-byte cluster, so afterwards free space is one cluster below the
        // starting value.
        EXPECT_EQ(api().common.mkdir(&ext(), "1:/more"), FSE_OK);
        ASSERT_EQ(api().common.fs_info(&ext(), "1:/", &total, &left), FSE_OK);
        EXPECT_EQ(left, free_space - 32768);
    });
}

TEST_F(StorageExtTest, SpaceOfA600MiBCard) {
    run([&] {
        // exFAT with 32 KiB clusters: 8184 clusters on 256 MiB, 11000 on 344 MiB; a fresh
        // volume holds 3 (bitmap, up-case table, root directory).
        uint64_t total = 0, free_space = 0;
        // 8184 clusters of 32768 bytes make up the 256 MiB "/bkp"; 3 are in use on a fresh volume,
        // leaving 8181.
        ASSERT_EQ(api().common.fs_info(&bkp(), "0:/", &total, &free_space), FSE_OK);
        EXPECT_EQ(total, 8184u * 32768u);
        EXPECT_EQ(free_space, 8181u * 32768u);
        ASSERT_EQ(api().common.fs_info(&ext(), "1:/", &total, &free_space), FSE_OK);
        EXPECT_EQ(total, 11000u * 32768u);
        EXPECT_EQ(free_space, 10997u * 32768u);

        ASSERT_TRUE(put("1:/one_byte", "x"));
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/d"), FSE_OK);
        ASSERT_TRUE(put("1:/d/empty", ""));
        ASSERT_EQ(api().common.fs_info(&ext(), "1:/", &total, &free_space), FSE_OK);
        // The one-byte file and the directory each take a whole cluster while the empty file takes
        // none: 10997 - 2 = 10995.
        EXPECT_EQ(free_space, 10995u * 32768u);

        SDInfo info;
        ASSERT_EQ(api().storage.info(&ext(), &info), FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        // Cluster size is given in sectors: 64 × 512 = 32768 bytes.
        EXPECT_EQ(info.cluster_size, 64);
        EXPECT_EQ(info.sector_size, 512);
        // Integer arithmetic left to right: 11000 × 64 = 704000 sectors, / 1024 = 687, × 512 =
        // 351744, so kilobytes are counted in whole 512 KiB steps.
        EXPECT_EQ(info.kb_total, 11000u * 64u / 1024u * 512u);
        EXPECT_EQ(info.kb_free, 10995u * 64u / 1024u * 512u);
        // Only the length of the OEM id is checked, not its text.
        EXPECT_EQ(std::string(info.oem_id).size(), 2u);
        EXPECT_NE(info.manufacturing_year, 0);
        ASSERT_EQ(api().storage.info(&bkp(), &info), FSE_OK);
        EXPECT_EQ(info.kb_total, 8184u * 64u / 1024u * 512u);
    });
}

TEST_F(StorageExtTest, MakePartitionsRebuildsALegacyCard) {
    run([&] {
        // Both volumes are unmounted before the card model is replaced, so neither keeps state
        // from the old card.
        for(StorageData& data : volume) storage_ext_unmount(&data);
        set_card_size(1024 * kMiB);
        zova_hal_sdmmc_create_card(ZovaHalSdCardLegacy);
        ASSERT_EQ(storage_ext_mount(&bkp()), FSE_OK);
        uint64_t total = 0;
        ASSERT_EQ(api().common.fs_info(&bkp(), "0:/", &total, nullptr), FSE_OK);
        EXPECT_GT(total, 537919487u);  // what the service refuses at start
        ASSERT_TRUE(put("1:/x", "x") == false);  // /ext not mounted
        ASSERT_EQ(storage_ext_mount(&ext()), FSE_OK);
        ASSERT_TRUE(put("1:/x", "x"));

        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
        ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
        EXPECT_EQ(layout.volume[0].sectors, 524288u);
        // A 1024 MiB card has 1024 × 2048 = 2097152 sectors of 512 bytes; partition 2 gets 2097152
        // - 524288 = 1572864.
        EXPECT_EQ(layout.volume[1].sectors, 1024u * 2048u - 524288u);
        EXPECT_EQ(layout.volume[0].fs_type, ZovaHalSdFsTypeExFat);
        EXPECT_EQ(layout.volume[1].fs_type, ZovaHalSdFsTypeExFat);
        EXPECT_FALSE(std::filesystem::exists(ext_dir() + "/x"));
        ASSERT_EQ(api().common.fs_info(&bkp(), "0:/", &total, nullptr), FSE_OK);
        // Partition 1 always has 524288 sectors, so "/bkp" has the same 8184 clusters as on the
        // 600 MiB card.
        EXPECT_EQ(total, 8184u * 32768u);

        zova_hal_sdmmc_set_removed(true);
        // With the card removed the rebuild reports FSE_INTERNAL, and the log names the failing
        // call.
        EXPECT_EQ(storage_ext_mk_partititons(), FSE_INTERNAL);
        EXPECT_NE(log_text().find("disk_ioctl failed: 3"), std::string::npos);
    });
}

TEST_F(StorageExtTest, MakePartitionsOnACardTooSmall) {
    run([&] {
        set_card_size(200 * kMiB);
        // 200 MiB cannot hold the fixed 256 MiB first partition; the log shows 19,
        // FR_INVALID_PARAMETER, which maps to FSE_INVALID_PARAMETER.
        EXPECT_EQ(storage_ext_mk_partititons(), FSE_INVALID_PARAMETER);
        EXPECT_NE(log_text().find("f_fdisk failed: 19"), std::string::npos);
        set_card_size(256 * kMiB + 4 * 1024);  // room for the table, not for a file system
        // Partition 2 gets at most the last 4 KiB, so making its file system fails with 14,
        // FR_MKFS_ABORTED, which maps to FSE_INTERNAL.
        EXPECT_EQ(storage_ext_mk_partititons(), FSE_INTERNAL);
        EXPECT_NE(log_text().find("f_mkfs \"1:/\" failed: 14"), std::string::npos);
    });
}

TEST_F(StorageExtTest, BlankCardHasNoFileSystemUntilPartitioned) {
    run([&] {
        for(StorageData& data : volume) storage_ext_unmount(&data);
        zova_hal_sdmmc_create_card(ZovaHalSdCardBlank);
        // A card without a file system gives FSE_NOT_EXIST, and the status stays NotReady.
        EXPECT_EQ(storage_ext_mount(&bkp()), FSE_NOT_EXIST);
        EXPECT_EQ(bkp().status, StorageStatusNotReady);
        // Partitioning works with the volumes unmounted; they must be mounted again before use.
        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
        mount_both();
        EXPECT_EQ(bkp().status, StorageStatusOK);
    });
}

TEST_F(StorageExtTest, FormatWorksOnAnUnmountedVolumeAndLabelsIt) {
    run([&] {
        ASSERT_TRUE(put("1:/keep_not", "x"));
        File open_file{};
        // This handle is kept open across the unmount and the format to show it becomes stale.
        ASSERT_TRUE(open(&open_file, "1:/keep_not", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_EQ(storage_ext_unmount(&ext()), FSE_OK);
        EXPECT_EQ(ext().status, StorageStatusNotReady);

        // Formatting needs no mounted volume and leaves it mounted with status OK.
        ASSERT_EQ(api().storage.format(&ext()), FSE_OK);
        EXPECT_EQ(ext().status, StorageStatusOK);
        EXPECT_FALSE(std::filesystem::exists(ext_dir() + "/keep_not"));
        ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
        // Only the formatted volume gets STORAGE_EXT_LABEL; "/bkp" keeps an empty label.
        EXPECT_EQ(layout.volume[1].label, "Vantor SD");
        EXPECT_EQ(layout.volume[0].label, "");

        // A handle from before the format is stale.
        char byte;
        EXPECT_EQ(api().file.read(&ext(), &open_file, &byte, 1), 0);
        // The stale handle gives FSE_INVALID_PARAMETER, the mapping of FR_INVALID_OBJECT.
        EXPECT_EQ(open_file.error_id, FSE_INVALID_PARAMETER);
        close(&open_file);

        SDInfo info;
        ASSERT_EQ(api().storage.info(&ext(), &info), FSE_OK);
        EXPECT_STREQ(info.label, "Vantor SD");

        zova_hal_sdmmc_set_removed(true);
        // A removed card makes the format fail with FSE_NOT_READY and leaves the volume
        // NotAccessible rather than NotReady.
        EXPECT_EQ(api().storage.format(&bkp()), FSE_NOT_READY);
        EXPECT_EQ(bkp().status, StorageStatusNotAccessible);
    });
}

TEST_F(StorageExtTest, CardThatDoesNotAnswer) {
    run([&] {
        // With the card removed, open, stat and mount all report FSE_NOT_READY.
        zova_hal_sdmmc_set_removed(true);
        File file{};
        EXPECT_FALSE(open(&file, "1:/a", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(file.error_id, FSE_NOT_READY);
        EXPECT_EQ(api().common.stat(&ext(), "1:/", nullptr), FSE_NOT_READY);
        EXPECT_EQ(storage_ext_mount(&ext()), FSE_NOT_READY);
        EXPECT_NE(storage_ext_init_bsp(), 0);
        zova_hal_sdmmc_set_removed(false);
        // A present card that is not ready also makes bring-up fail.
        zova_hal_sdmmc_set_not_ready(true);
        EXPECT_NE(storage_ext_init_bsp(), 0);
    });
}

TEST_F(StorageExtTest, RemoveFollowsFatRules) {
    run([&] {
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/d"), FSE_OK);
        ASSERT_TRUE(put("1:/d/f", "x"));
        // "1:/D" finds "d" without regard to case, and it still holds a file.
        EXPECT_EQ(api().common.remove(&ext(), "1:/D"), FSE_DENIED);  // not empty
        EXPECT_EQ(api().common.remove(&ext(), "1:/d/F"), FSE_OK);
        EXPECT_EQ(api().common.remove(&ext(), "1:/d/f"), FSE_NOT_EXIST);
        EXPECT_EQ(api().common.remove(&ext(), "1:/d"), FSE_OK);
        // The root cannot be removed and counts as an invalid name.
        EXPECT_EQ(api().common.remove(&ext(), "1:/"), FSE_INVALID_NAME);
    });
}

TEST_F(StorageExtTest, NoPathLeavesItsVolume) {
    run([&] {
        // A folder beside the card with a file that must stay untouched and unseen.
        std::string outside = state_dir() + "/outside";
        std::filesystem::create_directories(outside);
        std::ofstream(outside + "/secret.txt") << "secret";
        // Two host links inside "/ext" point outside, one at the folder and one at the file; the
        // back end must refuse to follow either.
        std::filesystem::create_directory_symlink(outside, ext_dir() + "/link");
        std::filesystem::create_symlink(outside + "/secret.txt", ext_dir() + "/file_link");
        ASSERT_EQ(api().common.mkdir(&ext(), "1:/sub"), FSE_OK);
        ASSERT_TRUE(put("1:/inside.txt", "inside"));

        // Covers ".." climbing out or into the other volume's folder, "." components, doubled
        // separators, backslashes, percent escapes, control and high bytes, paths through and to
        // the links, a host absolute path, unknown drives, an empty path and a bare digit.
        const char* attempts[] = {
            "1:/../outside/secret.txt", "1:/sub/../../outside/secret.txt", "1:/./inside.txt",
            "1://..//outside", "1:/sub/..", "1:/link/secret.txt", "1:/LINK/Secret.txt",
            "1:/link", "1:/file_link", "1:/File_Link", "1:/sub\\..\\..\\outside",
            "0:/../ext/inside.txt", "0:/../../outside/secret.txt", "1:/../bkp/x", "1:/..\x01",
            "1:/\xff/..", "1:/%2e%2e/secret.txt", "1:" "/./../x", "/etc/passwd", "1:/sub/./x",
            "2:/x", "11:/x", "", "1", "1:/link/new.txt",
        };
        for(const char* path : attempts) {
            SCOPED_TRACE(path);
            File file{};
            // Every attempt must fail for open, directory open, stat, mkdir and remove alike.
            if(open(&file, path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
                ADD_FAILURE() << "opened";
                close(&file);
            }
            EXPECT_NE(file.error_id, FSE_OK);
            File dir{};
            if(api().dir.open(&ext(), &dir, path)) {
                ADD_FAILURE() << "listed";
                api().dir.close(&ext(), &dir);
            }
            FileInfo info;
            EXPECT_NE(api().common.stat(&ext(), path, &info), FSE_OK);
            EXPECT_NE(api().common.mkdir(&ext(), path), FSE_OK);
            EXPECT_NE(api().common.remove(&ext(), path), FSE_OK);
        }
        EXPECT_EQ(slurp(outside + "/secret.txt"), "secret");
        // The outside folder still holds only its one file, so "1:/link/new.txt" created nothing
        // there.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
        EXPECT_TRUE(std::filesystem::is_symlink(ext_dir() + "/link"));
        EXPECT_TRUE(std::filesystem::is_symlink(ext_dir() + "/file_link"));
        EXPECT_EQ(slurp(ext_dir() + "/inside.txt"), "inside");
        EXPECT_TRUE(std::filesystem::exists(zova_hal_sdmmc_volume_dir(0)));

        // Links are not listed and do not count as space.
        EXPECT_EQ(list("1:/"), (std::vector<std::string>{"inside.txt", "sub"}));

        // Formatting removes the links, not what they point at.
        ASSERT_EQ(api().storage.format(&ext()), FSE_OK);
        // After the format the target file is intact and the link itself is gone.
        EXPECT_EQ(slurp(outside + "/secret.txt"), "secret");
        EXPECT_FALSE(std::filesystem::exists(ext_dir() + "/link"));
    });
}
