/*
 * Exercises loading and saving of the MIVO settings on a storage fixture, running each call on a
 * thread stamped with application id "mivo" so that its "/data" folder holds kFile. Helpers build
 * files whose values all differ from the defaults, either missing one key or with extra text
 * added. expect_loaded checks the returned flag and every field. Most cases load twice: the first
 * load must correct the file and return false, the second must find it intact and return true.
 */
#include "main/mivo/mivo_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

// Where "/data/settings.json" of the "mivo" application lands in the fixture's storage.
const char* const kFile = "/ext/apps_data/mivo/settings.json";

// The file the defaults give, as the JSON library prints it.
const char* const kDefaultText =
    "{\n"
    "\t\"version\":\t0,\n"
    "\t\"timer\":\t{\n"
    "\t\t\"mode\":\t\"interval\",\n"
    "\t\t\"time\":\t20,\n"
    "\t\t\"work_time\":\t20,\n"
    "\t\t\"rest_time\":\t5,\n"
    "\t\t\"cycle_count\":\t3,\n"
    "\t\t\"enable_autostart\":\tfalse,\n"
    "\t\t\"enable_demo_mode\":\tfalse\n"
    "\t}\n"
    "}";

// The "timer" object with every value off its default ("simple", 30, 45, 10, 4, true, true),
// without key `skip`, with `extra` added at its end.
std::string timer_object(const std::string& skip = "", const std::string& extra = "") {
    // Keys in the loader's table order. Each value differs from its default, so a kept value
    // cannot pass for a filled-in one.
    const std::pair<const char*, const char*> keys[] = {
        {"mode", "\"simple\""}, {"time", "30"},          {"work_time", "45"},
        {"rest_time", "10"},     {"cycle_count", "4"}, {"enable_autostart", "true"},
        {"enable_demo_mode", "true"},
    };
    std::string text;
    for(const auto& [key, value] : keys) {
        // The skipped key is left out entirely, so the loader sees it as missing rather than
        // empty.
        if(key == skip) continue;
        if(!text.empty()) text += ", ";
        text += std::string("\"") + key + "\": " + value;
    }
    // `extra` directly follows the last pair, so it must begin with its own comma.
    return "{" + text + extra + "}";
}

std::string file_with(const std::string& skip = "", const std::string& extra = "") {
    return "{\"version\": 0, \"timer\": " + timer_object(skip, extra) + "}";
}

const MivoTimerConfig kCustom = {MivoTimerModeSimple, 30, 45, 10, 4, true, true};

class MivoSettingsTest : public ToolboxStorageTest {
protected:
    // Runs `body` on a thread of the MIVO application, whose "/data" is its own folder.
    void run_as_mivo(std::function<void()> body) {
        run([&] {
            // The thread reaches body through its address. Joining before run_as_mivo returns
            // keeps body alive for as long as the thread uses it.
            ZovaThread* thread = zova_thread_alloc_ex(
                "Mivo", 4096,
                [](void* context) -> int32_t {
                    (*static_cast<std::function<void()>*>(context))();
                    return 0;
                },
                &body);
            zova_thread_set_appid(thread, "mivo");
            zova_thread_start(thread);
            zova_thread_join(thread);
            zova_thread_free(thread);
        });
    }

    // Loads the settings; returns the result and fills `settings`.
    bool load(MivoSettings* settings) {
        bool result = false;
        run_as_mivo([&] { result = mivo_settings_load(settings); });
        return result;
    }

    // Loads, expecting `want`, and says which fields differ.
    void expect_loaded(bool want_result, const MivoTimerConfig& want) {
        MivoSettings settings;
        // Filling with 0xA5 makes any field the loader leaves unset show up as a mismatch instead
        // of matching by chance.
        memset(&settings, 0xA5, sizeof(settings));
        EXPECT_EQ(load(&settings), want_result);
        const MivoTimerConfig& got = settings.timer_config;
        EXPECT_EQ(got.mode, want.mode);
        EXPECT_EQ(got.time_mn, want.time_mn);
        EXPECT_EQ(got.work_time_mn, want.work_time_mn);
        EXPECT_EQ(got.rest_time_mn, want.rest_time_mn);
        EXPECT_EQ(got.cycle_count, want.cycle_count);
        EXPECT_EQ(got.enable_autostart, want.enable_autostart);
        EXPECT_EQ(got.enable_demo_mode, want.enable_demo_mode);
    }
};

TEST_F(MivoSettingsTest, MissingFileGivesTheDefaultsAndWritesThem) {
    expect_loaded(false, mivo_timer_default_config);
    EXPECT_EQ(file_text(kFile), kDefaultText);
    // Now the file is complete: the next load takes it as it is and leaves it alone.
    expect_loaded(true, mivo_timer_default_config);
    EXPECT_EQ(file_text(kFile), kDefaultText);
}

TEST_F(MivoSettingsTest, SavedSettingsLoadBackAndTheFileKeepsItsOrder) {
    bool saved = false;
    run_as_mivo([&] {
        MivoSettings settings = {kCustom};
        saved = mivo_settings_save(&settings);
    });
    EXPECT_TRUE(saved);
    const std::string text = file_text(kFile);
    size_t at = 0;
    // Each key must be found at or after the previous match, so the saved file has to keep the
    // table order.
    for(const char* key : {"\"version\":\t0", "\"timer\"", "\"mode\":\t\"simple\"", "\"time\":\t30",
                           "\"work_time\":\t45", "\"rest_time\":\t10", "\"cycle_count\":\t4",
                           "\"enable_autostart\":\ttrue", "\"enable_demo_mode\":\ttrue"}) {
        size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << text;
        at = found;
    }
    expect_loaded(true, kCustom);
}

TEST_F(MivoSettingsTest, EachMissingKeyIsFilledWithItsDefaultAndTheRestKept) {
    for(const char* key : {"mode", "time", "work_time", "rest_time", "cycle_count", "enable_autostart",
                           "enable_demo_mode"}) {
        SCOPED_TRACE(key);
        put_file(kFile, file_with(key));
        MivoTimerConfig want = kCustom;
        const MivoTimerConfig& d = mivo_timer_default_config;
        const std::string k = key;
        if(k == "mode") want.mode = d.mode;
        if(k == "time") want.time_mn = d.time_mn;
        if(k == "work_time") want.work_time_mn = d.work_time_mn;
        if(k == "rest_time") want.rest_time_mn = d.rest_time_mn;
        if(k == "cycle_count") want.cycle_count = d.cycle_count;
        if(k == "enable_autostart") want.enable_autostart = d.enable_autostart;
        if(k == "enable_demo_mode") want.enable_demo_mode = d.enable_demo_mode;
        // The first load fills only the skipped key with its default and returns false; every
        // other key keeps its custom value.
        expect_loaded(false, want);
        // Written back: the file now loads as it is.
        expect_loaded(true, want);
    }
    // No version: the values are kept and version 0 is written.
    put_file(kFile, "{\"timer\": " + timer_object() + "}");
    expect_loaded(false, kCustom);
    EXPECT_NE(file_text(kFile).find("\"version\":\t0"), std::string::npos);
    expect_loaded(true, kCustom);
}

TEST_F(MivoSettingsTest, ValuesOffTheSetupRangesAreCorrectedAndWrittenBack) {
    struct Case {
        const char* timer;  // the "timer" object's text
        MivoTimerConfig want;
    };
    // Traced through fit with step 5: 12 gives 10, 3 gives 5, 481 gives 480 and 1441 gives 1440.
    // 23 rounds up to 25, and -5 truncates to 0 before lifting to 5. Cycle counts 0, 1, 100 and 36
    // clamp to 2, 2, 35 and 35. Keys a case omits, an unknown or non-string mode, and flags of the
    // wrong type all take their defaults.
    const Case cases[] = {
        {R"("time": 12, "work_time": 3, "rest_time": 481, "cycle_count": 0)",
         {MivoTimerModeInterval, 10, 5, 480, 2, false, false}},
        {R"("time": 12.7, "work_time": 23, "rest_time": -5, "cycle_count": 100)",
         {MivoTimerModeInterval, 10, 25, 5, 35, false, false}},
        {R"("time": 1e12, "work_time": -1e12, "rest_time": 0, "cycle_count": 1)",
         {MivoTimerModeInterval, 1440, 5, 5, 2, false, false}},
        {R"("mode": "pomodoro", "time": 1441, "cycle_count": 36)",
         {MivoTimerModeInterval, 1440, 20, 5, 35, false, false}},
        {R"("mode": 2, "enable_autostart": 1, "enable_demo_mode": "yes")",
         {MivoTimerModeInterval, 20, 20, 5, 3, false, false}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        put_file(kFile, std::string("{\"version\": 0, \"timer\": {") + c.timer + "}}");
        expect_loaded(false, c.want);
        expect_loaded(true, c.want);
    }
}

TEST_F(MivoSettingsTest, ModeIsReadInAnyLetterCase) {
    // Mode is dropped from the custom object and re-added at its end in mixed case, so only its
    // letter case differs from kCustom.
    put_file(kFile, file_with("mode", ", \"mode\": \"SiMPLE\""));
    const std::string before = file_text(kFile);
    expect_loaded(true, kCustom);
    // The file stays as it was: a word matched in another letter case is not rewritten.
    EXPECT_EQ(file_text(kFile), before);
}

TEST_F(MivoSettingsTest, AnotherVersionOrAnEmptyFileGivesTheDefaults) {
    // A version 1 file loses even its valid "time" value. An empty file is handled the same way,
    // and both end as exactly the default text.
    for(const std::string& text : {std::string("{\"version\": 1, \"timer\": {\"time\": 30}}"), std::string("")}) {
        SCOPED_TRACE(text);
        put_file(kFile, text);
        expect_loaded(false, mivo_timer_default_config);
        EXPECT_EQ(file_text(kFile), kDefaultText);
    }
}

TEST_F(MivoSettingsTest, FileThatDoesNotParseIsKeptAside) {
    put_file(kFile, "{\"version\": 0, \"timer\": {");
    expect_loaded(false, mivo_timer_default_config);
    EXPECT_EQ(file_text(kFile), kDefaultText);
    // The unparsable text is kept unchanged beside the file, while the file itself is rewritten
    // with the defaults.
    EXPECT_EQ(file_text(std::string(kFile) + ".corrupt"), "{\"version\": 0, \"timer\": {");
}

using MivoSettingsDeathTest = MivoSettingsTest;

// Each null pointer must fail the zova_check at entry, and the death message must name it.
TEST_F(MivoSettingsDeathTest, NullSettingsCrash) {
    EXPECT_DEATH(run_as_mivo([] { mivo_settings_load(nullptr); }), "zova_check failed");
    EXPECT_DEATH(run_as_mivo([] { mivo_settings_save(nullptr); }), "zova_check failed");
}

}  // namespace
