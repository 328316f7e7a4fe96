// MIVO settings: the timer configuration kept between runs in "/data/settings.json" of the
// calling thread's application folder.
//
// The file is one JSON object: "version" (0) and "timer" with "mode" ("infinite", "simple" or
// "interval"; read in any letter case), "time", "work_time", "rest_time" (minutes),
// "cycle_count", "enable_autostart" and "enable_demo_mode".
#pragma once

#include "main/mivo/mivo_timer.h"

#define MIVO_SETTINGS_PATH "/data/settings.json"
#define MIVO_SETTINGS_VERSION 0

// The ranges and steps the timer setup screen offers; loading keeps every value on them.
#define MIVO_SETTINGS_TIME_MN_MIN 5u
#define MIVO_SETTINGS_TIME_MN_MAX 1440u
#define MIVO_SETTINGS_INTERVAL_MN_MIN 5u    // work and rest
#define MIVO_SETTINGS_INTERVAL_MN_MAX 480u  // work and rest
#define MIVO_SETTINGS_MINUTES_STEP 5u
#define MIVO_SETTINGS_CYCLE_COUNT_MIN 2u
#define MIVO_SETTINGS_CYCLE_COUNT_MAX 35u

typedef struct {
    MivoTimerConfig timer_config;
} MivoSettings;

// Fills `settings` from the file. Whatever the file lacks or cannot give is taken from the
// engine's defaults: a missing, empty or unparsable file (kept aside as "<path>.corrupt"), a
// file of another version, a missing key or a key of the wrong type; a value off the setup
// screen's range or step is brought onto it. What had to be filled in or corrected is written
// back. `settings` always ends up usable; the result is true only when the file was used as
// it was and needed no writing.
bool mivo_settings_load(MivoSettings* settings);

// Writes `settings` to the file (replacing it as a whole); false when that fails.
bool mivo_settings_save(const MivoSettings* settings);

// The settings-file word of a mode ("infinite", "simple", "interval").
const char* mivo_settings_mode_word(MivoTimerMode mode);
