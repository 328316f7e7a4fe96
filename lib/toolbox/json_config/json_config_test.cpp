/*
 * Runs JsonConfig on a storage fixture whose card also exists as host folders, so the tests place
 * and inspect files with std::filesystem and fixture helpers while the code under test runs inside
 * run. The cases cover default write-back, typed access, sections, each on-disk state an
 * interrupted replacement can leave, keeping broken files aside, the single-key helpers, unusable
 * paths and a double open. Most checks read the card after json_config_free, because free writes
 * the file.
 */
#include "toolbox/json_config/json_config.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/stream/toolbox_storage_fixture.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// kTmp must stay kPath plus ".tmp", the name json_config uses for its temporary file; otherwise
// the recovery cases place a file that open never looks at.
const char* const kPath = "/ext/cfg/a.json";
const char* const kTmp = "/ext/cfg/a.json.tmp";

class JsonConfigTest : public ToolboxStorageTest {
protected:
    void SetUp() override {
        ToolboxStorageTest::SetUp();
        // Each test starts with /ext/cfg present, so a missing file there is just a missing file
        // and not a missing folder.
        std::filesystem::create_directories(host_path("/ext/cfg"));
    }

    // The value of integer `key` in the file on the card, or -1000 when it does not parse.
    int stored_int(const std::string& path, const char* key) {
        int value = -1000;
        const std::string text = file_text(path);
        run([&] {  // cJSON allocates on the firmware heap, which serves kernel tasks
            cJSON* root = cJSON_Parse(text.c_str());
            if(const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key); cJSON_IsNumber(item)) {
                value = item->valueint;
            }
            cJSON_Delete(root);
        });
        return value;
    }

    // Opens kPath, reads integer "k" (default 0) and frees; returns the value.
    int open_read_k(JsonConfigStatus want_open) {
        // The -1 start shows whether read_int touched value at all; with the default 0, a missing
        // k turns it into 0.
        int32_t value = -1;
        run([&] {
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, kPath), want_open);
            const int32_t fallback = 0;
            json_config_read_int(config, "k", &value, &fallback);
            // Free must succeed in every use, including after a Missing open where the default has
            // to be written.
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        });
        return value;
    }
};

TEST_F(JsonConfigTest, AbsentKeyDefaultIsWrittenOnFree) {
    run([] {
        JsonConfig* config = json_config_alloc();
        // No file exists yet, so open reports Missing and free writes the default 7.
        EXPECT_EQ(json_config_open(config, kPath), JsonConfigStatusMissing);
        int32_t volume = -1;
        const int32_t fallback = 7;
        EXPECT_EQ(json_config_read_int(config, "volume", &volume, &fallback), JsonConfigStatusMissing);
        EXPECT_EQ(volume, 7);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    EXPECT_EQ(stored_int(kPath, "volume"), 7);
    // Only a.json is left, so the temporary file free wrote was moved into place and not left
    // behind.
    EXPECT_EQ(host_list("/ext/cfg"), std::vector<std::string>{"a.json"});

    // Read back: the key is there now, and an unchanged configuration is not rewritten.
    put_file(kPath, "{\"volume\": 3}");
    run([] {
        JsonConfig* config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        int32_t volume = -1;
        const int32_t fallback = 7;
        EXPECT_EQ(json_config_read_int(config, "volume", &volume, &fallback), JsonConfigStatusOk);
        EXPECT_EQ(volume, 3);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    // The bytes are compared exactly: a rewrite would produce cJSON's printed form with tabs and
    // newlines, so equality shows that a read which found its key left nothing pending.
    EXPECT_EQ(file_text(kPath), "{\"volume\": 3}");
}

TEST_F(JsonConfigTest, TypedGettersAndWriters) {
    put_file(kPath, R"({"i": 5, "n": 1.5, "b": true, "s": "text", "wrong": "5", "gone": 1})");
    run([] {
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        int32_t i = 0;
        float n = 0;
        bool b = false;
        ZovaString* s = zova_string_alloc();
        const int32_t i_default = 9;
        const float n_default = 2.5f;
        const bool b_default = false;
        EXPECT_EQ(json_config_read_int(config, "i", &i, &i_default), JsonConfigStatusOk);
        EXPECT_EQ(i, 5);
        EXPECT_EQ(json_config_read_number(config, "n", &n, &n_default), JsonConfigStatusOk);
        EXPECT_FLOAT_EQ(n, 1.5f);
        EXPECT_EQ(json_config_read_bool(config, "b", &b, &b_default), JsonConfigStatusOk);
        EXPECT_TRUE(b);
        EXPECT_EQ(json_config_read_str(config, "s", s, "fallback"), JsonConfigStatusOk);
        EXPECT_STREQ(zova_string_get_cstr(s), "text");

        // A key of another type takes the default; without a default the value stays.
        EXPECT_EQ(json_config_read_int(config, "wrong", &i, &i_default), JsonConfigStatusMissing);
        EXPECT_EQ(i, 9);
        // Without a default nothing is stored, which is why "absent" is missing from the file
        // afterwards.
        EXPECT_EQ(json_config_read_number(config, "absent", &n, nullptr), JsonConfigStatusMissing);
        EXPECT_FLOAT_EQ(n, 1.5f);
        // "i" holds a number, so a string read treats it as missing.
        EXPECT_EQ(json_config_read_str(config, "i", s, nullptr), JsonConfigStatusMissing);
        EXPECT_STREQ(zova_string_get_cstr(s), "text");

        json_config_write_bool(config, "b", false);
        json_config_write_str(config, "s", "new");
        json_config_write_number(config, "n", -0.25f);
        json_config_delete(config, "gone");
        zova_string_free(s);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    const std::string text = file_text(kPath);
    run([&] {
        cJSON* root = cJSON_Parse(text.c_str());
        ASSERT_TRUE(root);
        EXPECT_EQ(cJSON_GetObjectItem(root, "i")->valueint, 5);
        EXPECT_EQ(cJSON_GetObjectItem(root, "wrong")->valueint, 9);
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(root, "b")));
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(root, "s")), "new");
        EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(root, "n")->valuedouble, -0.25);
        EXPECT_FALSE(cJSON_HasObjectItem(root, "gone"));
        EXPECT_FALSE(cJSON_HasObjectItem(root, "absent"));
        cJSON_Delete(root);
    });
}

// The states a replacement stopped by a power loss can leave; the next open must find the
// old or the new file and clean up after itself.
TEST_F(JsonConfigTest, SectionsHoldTheirOwnKeys) {
    // The top-level "k" and the "k" inside "inner" are separate keys; "flat" holds a number that
    // select_section has to replace.
    put_file(kPath, R"({"k": 1, "inner": {"k": 2}, "flat": 3})");
    run([] {
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        const int32_t fallback = 9;
        int32_t value = 0;
        EXPECT_EQ(json_config_select_section(config, "inner"), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_int(config, "k", &value, &fallback), JsonConfigStatusOk);
        EXPECT_EQ(value, 2);
        // The default 9 for "new" is stored inside "inner", not at the top level.
        EXPECT_EQ(json_config_read_int(config, "new", &value, &fallback), JsonConfigStatusMissing);
        // A value that is no object becomes an empty section.
        EXPECT_EQ(json_config_select_section(config, "flat"), JsonConfigStatusMissing);
        json_config_write_int(config, "k", 4);
        // Null returns to the top level, where "k" is still 1 after the write of 4 into "flat".
        EXPECT_EQ(json_config_select_section(config, nullptr), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_int(config, "k", &value, &fallback), JsonConfigStatusOk);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    std::string text = file_text(kPath);
    // Whitespace is stripped because free writes the indented form. "new" is appended inside
    // "inner", and "flat" stays last because store removes a key and appends its new value at the
    // end.
    text.erase(std::remove_if(text.begin(), text.end(), isspace), text.end());
    EXPECT_EQ(text, R"({"k":1,"inner":{"k":2,"new":9},"flat":{"k":4}})");
}

TEST_F(JsonConfigTest, InterruptedWriteLeavesOldOrNewFile) {
    // Both texts are in cJSON's printed form, the form free writes.
    const std::string old_text = "{\n\t\"k\":\t1\n}";
    const std::string new_text = "{\n\t\"k\":\t2\n}";
    // The first seven characters end before the value, so this text never parses.
    const std::string half_new = new_text.substr(0, 7);
    const struct {
        const char* stage;
        const char* main;  // null: absent
        const char* tmp;   // null: absent
        int want;
    } cases[] = {
        {"writing the new text", old_text.c_str(), half_new.c_str(), 1},
        {"new text complete, old file still there", old_text.c_str(), new_text.c_str(), 1},
        {"old file removed", nullptr, new_text.c_str(), 2},
        {"copying the new text into place", half_new.c_str(), new_text.c_str(), 2},
        {"copied, new text not yet removed", new_text.c_str(), new_text.c_str(), 2},
        {"empty file left by a first open", "", nullptr, 0},
    };
    // Each case starts from an empty folder so that no file from the case before counts as aside
    // or tmp.
    for(const auto& c : cases) {
        std::filesystem::remove_all(host_path("/ext/cfg"));
        std::filesystem::create_directories(host_path("/ext/cfg"));
        if(c.main) put_file(kPath, c.main);
        if(c.tmp) put_file(kTmp, c.tmp);

        int32_t single = -1;
        const int32_t fallback = 0;
        // The single read opens without create, so it finds the value without recovering or
        // cleaning anything; the full open below does that.
        run([&] { json_config_read_single_int(kPath, "k", &single, &fallback); });
        EXPECT_EQ(single, c.want) << c.stage << " (single read)";

        // Only the blank file (want 0) opens as Missing. A parsing "<path>" always wins, so old
        // text with any tmp gives 1; a missing or half-written "<path>" falls back to the complete
        // tmp and gives 2.
        EXPECT_EQ(open_read_k(c.want ? JsonConfigStatusOk : JsonConfigStatusMissing), c.want) << c.stage;
        // Afterwards the tmp file is gone in every case, either removed or renamed over "<path>".
        EXPECT_EQ(host_list("/ext/cfg"), std::vector<std::string>{"a.json"}) << c.stage;
        EXPECT_EQ(stored_int(kPath, "k"), c.want) << c.stage;
    }
}

TEST_F(JsonConfigTest, WriteReplacesFileThroughTemporary) {
    put_file(kPath, "{\"k\": 1}");
    // Open finds k=1, the write stores 2, and free replaces the file through a.json.tmp, leaving
    // only a.json.
    run([] { EXPECT_EQ(json_config_write_single_int(kPath, "k", 2), JsonConfigStatusOk); });
    EXPECT_EQ(stored_int(kPath, "k"), 2);
    EXPECT_EQ(host_list("/ext/cfg"), std::vector<std::string>{"a.json"});

    // A folder in the way of the temporary file: the write fails and the old file stays.
    put_file(std::string(kTmp) + "/inside", "x");
    // A folder sits at the temporary name, so write_file cannot open it; free reports Error and
    // a.json keeps 2.
    run([] { EXPECT_EQ(json_config_write_single_int(kPath, "k", 3), JsonConfigStatusError); });
    EXPECT_EQ(stored_int(kPath, "k"), 2);
}

TEST_F(JsonConfigTest, UnparsableFileIsKeptAside) {
    const std::string broken = "{\"k\": 4,, \"oops\"";
    // The first pass finds no aside file and uses ".corrupt"; the second finds that name taken and
    // uses ".corrupt1".
    for(const char* aside : {"a.json.corrupt", "a.json.corrupt1"}) {
        put_file(kPath, broken);
        clear_log();
        EXPECT_EQ(open_read_k(JsonConfigStatusMissing), 0);
        // The fresh file holds the default 0 that free wrote after the broken text was moved away.
        EXPECT_EQ(stored_int(kPath, "k"), 0);
        EXPECT_EQ(file_text(std::string("/ext/cfg/") + aside), broken) << aside;
        // keep_aside's warning carries the tag and the new name.
        EXPECT_NE(log_text().find("[W][JsonConfig]"), std::string::npos) << log_text();
        EXPECT_NE(log_text().find(aside), std::string::npos) << log_text();
    }
    // Valid JSON that is not an object counts as unparsable too.
    put_file(kPath, "[1, 2]");
    EXPECT_EQ(open_read_k(JsonConfigStatusMissing), 0);
    // This is the third file set aside in the same folder, so the counter reaches 2.
    EXPECT_EQ(file_text("/ext/cfg/a.json.corrupt2"), "[1, 2]");
}

TEST_F(JsonConfigTest, SingleReadCreatesNothing) {
    run([] {
        int32_t value = 0;
        const int32_t fallback = 4;
        // /ext/none does not exist, and the read must not create it.
        EXPECT_EQ(json_config_read_single_int("/ext/none/x.json", "k", &value, &fallback), JsonConfigStatusMissing);
        EXPECT_EQ(value, 4);
        ZovaString* text = zova_string_alloc();
        // A missing "/data" file still gives the default with Missing.
        EXPECT_EQ(json_config_read_single_str("/data/x.json", "k", text, "dflt"), JsonConfigStatusMissing);
        EXPECT_STREQ(zova_string_get_cstr(text), "dflt");
        zova_string_free(text);
        float number = 0;
        const float number_default = 0.5f;
        EXPECT_EQ(json_config_read_single_number(kPath, "k", &number, &number_default), JsonConfigStatusMissing);
        EXPECT_FLOAT_EQ(number, 0.5f);
    });
    // Nothing appeared under /ext apart from the empty cfg folder that SetUp made.
    EXPECT_EQ(host_list("/ext"), std::vector<std::string>{"cfg"});
    EXPECT_TRUE(host_list("/ext/cfg").empty());

    // An existing file that lacks the key gets the default written back.
    put_file(kPath, "{\"other\": 1}");
    run([] {
        int32_t value = 0;
        const int32_t fallback = 4;
        // The file exists and parses, so the handle is writable and free writes the default 4
        // back, which stored_int checks below.
        EXPECT_EQ(json_config_read_single_int(kPath, "k", &value, &fallback), JsonConfigStatusMissing);
        EXPECT_EQ(value, 4);
        // The second read finds "other", so it stores nothing.
        EXPECT_EQ(json_config_read_single_int(kPath, "other", &value, &fallback), JsonConfigStatusOk);
        EXPECT_EQ(value, 1);
    });
    EXPECT_EQ(stored_int(kPath, "k"), 4);
}

TEST_F(JsonConfigTest, SingleWritesAndReadsRoundTrip) {
    run([] {
        // The first write finds no file, and write_single counts that Missing open as success; the
        // second write keeps "name" because it rewrites the whole parsed object.
        EXPECT_EQ(json_config_write_single_str(kPath, "name", "desk"), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_single_number(kPath, "level", 0.75f), JsonConfigStatusOk);
        ZovaString* text = zova_string_alloc();
        EXPECT_EQ(json_config_read_single_str(kPath, "name", text, nullptr), JsonConfigStatusOk);
        EXPECT_STREQ(zova_string_get_cstr(text), "desk");
        zova_string_free(text);
        float level = 0;
        EXPECT_EQ(json_config_read_single_number(kPath, "level", &level, nullptr), JsonConfigStatusOk);
        EXPECT_FLOAT_EQ(level, 0.75f);
    });
}

TEST_F(JsonConfigTest, UnusablePathIsAnErrorAndWritesNothing) {
    run([] {
        JsonConfig* config = json_config_alloc();
        // The folders on this path do not exist, which open reports as Error.
        EXPECT_EQ(json_config_open(config, "/ext/no/such/folder/a.json"), JsonConfigStatusError);
        // Writes still go to the empty in-memory object after a failed open.
        json_config_write_int(config, "k", 1);
        // Free returns Ok because a failed open leaves the handle not writable, so no write is
        // attempted.
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        // write_single passes on the open error.
        EXPECT_EQ(json_config_write_single_int("/nowhere/a.json", "k", 1), JsonConfigStatusError);
    });
    // None of these calls created anything under /ext.
    EXPECT_EQ(host_list("/ext"), std::vector<std::string>{"cfg"});
}

using JsonConfigDeathTest = JsonConfigTest;

// The DeathTest suffix makes gtest run this test before the others. The second open hits the check
// that file_path is still null and exits with the HAL crash status.
TEST_F(JsonConfigDeathTest, OpeningTwiceCrashes) {
    EXPECT_EXIT(run([] {
        JsonConfig* config = json_config_alloc();
        json_config_open(config, kPath);
        json_config_open(config, kPath);
    }),
                testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

}  // namespace
