/*
 * Reads and writes the MIVO timer settings with the JSON config library. Two tables of member
 * pointers drive both loading and saving: one holds the numeric keys with their range and step,
 * the other the flag keys. Because both directions use these tables, they walk the keys in one
 * order. Loading checks the version first; read_timer then fills every field, taking engine
 * defaults where the file fails and writing back anything it corrects.
 */
#include "main/mivo/mivo_settings.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "toolbox/json_config/json_config.h"
#include "zova/core/check.h"
#include "zova/core/string/string.h"

namespace {

const char* const mode_words[MivoTimerModeMax] = {"infinite", "simple", "interval"};

struct NumberKey {
    const char* key;
    uint32_t MivoTimerConfig::*field;
    uint32_t min;
    uint32_t max;
    uint32_t step;
};

// In the order the file lists them.
const NumberKey number_keys[] = {
    {"time", &MivoTimerConfig::time_mn, MIVO_SETTINGS_TIME_MN_MIN, MIVO_SETTINGS_TIME_MN_MAX,
     MIVO_SETTINGS_MINUTES_STEP},
    {"work_time", &MivoTimerConfig::work_time_mn, MIVO_SETTINGS_INTERVAL_MN_MIN,
     MIVO_SETTINGS_INTERVAL_MN_MAX, MIVO_SETTINGS_MINUTES_STEP},
    {"rest_time", &MivoTimerConfig::rest_time_mn, MIVO_SETTINGS_INTERVAL_MN_MIN,
     MIVO_SETTINGS_INTERVAL_MN_MAX, MIVO_SETTINGS_MINUTES_STEP},
    {"cycle_count", &MivoTimerConfig::cycle_count, MIVO_SETTINGS_CYCLE_COUNT_MIN,
     MIVO_SETTINGS_CYCLE_COUNT_MAX, 1},
};

struct BoolKey {
    const char* key;
    bool MivoTimerConfig::*field;
};

const BoolKey bool_keys[] = {
    {"enable_autostart", &MivoTimerConfig::enable_autostart},
    {"enable_demo_mode", &MivoTimerConfig::enable_demo_mode},
};

// The nearest value on the key's step within its range.
int64_t fit(const NumberKey& number, int64_t value) {
    // Rounds to the nearest step in 64-bit arithmetic, so a value near INT32_MAX cannot overflow.
    // With step 5, 12 gives (12+2)/5*5 = 10 and 23 gives 25. Division truncates toward zero, so -5
    // gives 0 before the clamp lifts it to the minimum.
    const int64_t step = number.step;
    value = (value + step / 2) / step * step;
    return std::clamp<int64_t>(value, number.min, number.max);
}

// Reads the "timer" object into `out`. Returns true when nothing had to be filled in or
// corrected.
bool read_timer(JsonConfig* config, MivoTimerConfig* out) {
    const MivoTimerConfig& defaults = mivo_timer_default_config;
    // A failed section select does not stop the reads below: it only clears intact, and each key
    // still gets its default.
    bool intact = json_config_select_section(config, "timer") == JsonConfigStatusOk;

    const char* default_word = mode_words[defaults.mode];
    ZovaString* word = zova_string_alloc();
    intact &= json_config_read_str(config, "mode", word, default_word) == JsonConfigStatusOk;
    out->mode = defaults.mode;
    bool known = false;
    // Compares without regard to letter case against every word, so "SiMPLE" selects Simple. A
    // word that matches none keeps the default mode and is overwritten with the default word.
    for(uint8_t mode = 0; mode < MivoTimerModeMax; mode++) {
        if(strcasecmp(zova_string_get_cstr(word), mode_words[mode]) == 0) {
            out->mode = static_cast<MivoTimerMode>(mode);
            known = true;
        }
    }
    if(!known) {
        json_config_write_str(config, "mode", default_word);
        intact = false;
    }
    zova_string_free(word);

    for(const NumberKey& number : number_keys) {
        // The engine default is the fallback. A read value off its range or step is fitted and,
        // when fitting changes it, written back, so the next load finds it intact.
        const int32_t fallback = static_cast<int32_t>(defaults.*number.field);
        int32_t value = fallback;
        intact &= json_config_read_int(config, number.key, &value, &fallback) == JsonConfigStatusOk;
        const int64_t fitted = fit(number, value);
        if(fitted != value) {
            json_config_write_int(config, number.key, static_cast<int32_t>(fitted));
            intact = false;
        }
        out->*number.field = static_cast<uint32_t>(fitted);
    }

    for(const BoolKey& flag : bool_keys) {
        const bool fallback = defaults.*flag.field;
        bool value = fallback;
        intact &= json_config_read_bool(config, flag.key, &value, &fallback) == JsonConfigStatusOk;
        out->*flag.field = value;
    }
    return intact;
}

}  // namespace

const char* mivo_settings_mode_word(MivoTimerMode mode) {
    zova_check(mode < MivoTimerModeMax);
    return mode_words[mode];
}

bool mivo_settings_load(MivoSettings* settings) {
    zova_check(settings);
    JsonConfig* config = json_config_alloc();
    bool intact = json_config_open(config, MIVO_SETTINGS_PATH) == JsonConfigStatusOk;

    const int32_t version_default = MIVO_SETTINGS_VERSION;
    int32_t version = version_default;
    // A file with no "version" key reads as the current version, so its timer values are kept.
    intact &= json_config_read_int(config, "version", &version, &version_default) == JsonConfigStatusOk;
    // Another version is another format: none of its values is taken.
    if(version != MIVO_SETTINGS_VERSION) {
        // Both keys are removed and version is written anew; read_timer below then rebuilds the
        // timer object from the defaults.
        json_config_delete(config, "version");
        json_config_delete(config, "timer");
        json_config_write_int(config, "version", MIVO_SETTINGS_VERSION);
        intact = false;
    }
    intact &= read_timer(config, &settings->timer_config);
    intact &= json_config_free(config) == JsonConfigStatusOk;
    return intact;
}

bool mivo_settings_save(const MivoSettings* settings) {
    zova_check(settings);
    const MivoTimerConfig& timer = settings->timer_config;
    JsonConfig* config = json_config_alloc();
    // Only an outright error stops the save; any other status from open goes on to write.
    if(json_config_open(config, MIVO_SETTINGS_PATH) == JsonConfigStatusError) {
        json_config_free(config);
        return false;
    }
    json_config_write_int(config, "version", MIVO_SETTINGS_VERSION);
    // Values are written exactly as given; saving does not fit them onto the setup ranges.
    json_config_select_section(config, "timer");
    json_config_write_str(config, "mode", mivo_settings_mode_word(timer.mode));
    for(const NumberKey& number : number_keys) {
        json_config_write_int(config, number.key, static_cast<int32_t>(timer.*number.field));
    }
    for(const BoolKey& flag : bool_keys) {
        json_config_write_bool(config, flag.key, timer.*flag.field);
    }
    return json_config_free(config) == JsonConfigStatusOk;
}
