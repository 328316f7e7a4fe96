// MIVO presets: the constant tables that give the timer screens their look (screen
// transitions, status-light colours, progress bars, state-indicator animations).
#pragma once

#include <cstdint>

#include "toolbox/color/color.h"

#if __has_include("services/status_lights/status_lights.h")
#include "services/status_lights/status_lights.h"
#else
// The status-light patterns (the status lights service defines the same type).
typedef enum : uint8_t {
    StatusLightsPresetOff = 0,
    StatusLightsPresetStaticColor = 1,
    StatusLightsPresetFade = 2,
    StatusLightsPresetRainbowGradient = 3,
    StatusLightsPresetBlink = 4,
    StatusLightsPresetsCount = 5,
} StatusLightsPreset;
#endif

#define MIVO_ANIMATIONS_PATH "/ext/apps_assets/mivo/animations/"

typedef enum : uint8_t {
    MivoTransitionTypeDefault = 0,
    MivoTransitionTypeAutomatic = 1,
    MivoTransitionTypeSkip = 2,
    MivoTransitionTypeSelect = 3,
    MivoTransitionTypeWork = 4,
    MivoTransitionTypeRest = 5,
    MivoTransitionTypeWorkDone = 6,
    MivoTransitionTypeRestDone = 7,
    MivoTransitionTypeMax = 8,
} MivoTransitionType;

typedef enum : uint8_t {
    MivoStatusLightsTypeOff = 0,
    MivoStatusLightsTypeWork = 1,
    MivoStatusLightsTypeRest = 2,
    MivoStatusLightsTypeMax = 3,
} MivoStatusLightsType;

typedef enum : uint8_t {
    TransitionOverlayTypeColor = 0,  // a plain colour fills the front display
    TransitionOverlayTypeMask = 1,   // an animation is the mask
} TransitionOverlayType;

typedef enum : uint8_t {
    TransitionOverlayBlendModeNormal = 0,
    TransitionOverlayBlendModeMultiply = 1,
    TransitionOverlayBlendModeAdd = 2,
} TransitionOverlayBlendMode;

typedef struct {
    uint32_t in_ms;
    uint32_t out_ms;
} TransitionOverlayTimings;

typedef enum : uint8_t {
    TransitionOverlayEffectNone = 0,
    TransitionOverlayEffectPress = 1,
} TransitionOverlayEffect;

typedef struct {
    TransitionOverlayType type;
    TransitionOverlayBlendMode blend_mode;
    TransitionOverlayTimings timings;
    TransitionOverlayEffect effect;
    union {
        Color color;            // TransitionOverlayTypeColor
        const char* file_path;  // TransitionOverlayTypeMask
    } mask;
} TransitionOverlayPreset;

typedef struct {
    const char* file_path;  // animation of the filled part
    Color trough_color;     // the empty part
} TimerBarPreset;

typedef struct {
    const char* states[4];  // indexed by the indicator state: Work, Rest, WorkBig, RestBig
    const char* transitions[1];  // played when the indicator shrinks from big to normal
} TimerIndicatorAnimSources;

typedef struct {
    StatusLightsPreset preset;
    Color color;
} MivoStatusLightsPreset;

// Indexed by MivoTransitionType.
extern const TransitionOverlayPreset mivo_transitions[MivoTransitionTypeMax];
// Indexed by MivoStatusLightsType.
extern const MivoStatusLightsPreset mivo_status_lights[MivoStatusLightsTypeMax];
// 0 for work, 1 for rest.
extern const TimerBarPreset mivo_progress_bar[2];
extern const TimerIndicatorAnimSources mivo_indicator_anim_sources;
