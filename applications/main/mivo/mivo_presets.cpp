/*
 * Builds the constant look tables the header declares. Two local builders make transition overlay
 * rows: one fills the screen with a colour and the other masks it with an animation file. rgba
 * turns red-green-blue-alpha arguments into a Color. Each table's rows follow the order of the
 * enum that indexes it, so a new enum value needs its row at the same place.
 */
#include "main/mivo/mivo_presets.h"

namespace {

// Color is brace-initialised blue first, then green, red and alpha, so callers can still write
// channels in the usual red, green, blue order.
constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Color{b, g, r, a};
}

constexpr TransitionOverlayPreset mask(
    TransitionOverlayBlendMode blend, uint32_t in_ms, uint32_t out_ms,
    TransitionOverlayEffect effect, const char* file_path) {
    TransitionOverlayPreset preset{};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = blend;
    preset.timings = {in_ms, out_ms};
    preset.effect = effect;
    preset.mask.file_path = file_path;
    return preset;
}

constexpr TransitionOverlayPreset color(
    TransitionOverlayBlendMode blend, uint32_t in_ms, uint32_t out_ms, Color fill) {
    TransitionOverlayPreset preset{};
    preset.type = TransitionOverlayTypeColor;
    preset.blend_mode = blend;
    preset.timings = {in_ms, out_ms};
    preset.effect = TransitionOverlayEffectNone;
    preset.mask.color = fill;
    return preset;
}

}  // namespace

// One row per MivoTransitionType, from Default (a black fill, 200 ms in and 200 ms out) to
// RestDone. Select, Work and Rest share a 100 ms in, 1000 ms out press effect and differ only in
// their animation.
const TransitionOverlayPreset mivo_transitions[MivoTransitionTypeMax] = {
    color(TransitionOverlayBlendModeNormal, 200, 200, rgba(0, 0, 0, 255)),
    mask(TransitionOverlayBlendModeMultiply, 340, 340, TransitionOverlayEffectNone,
         MIVO_ANIMATIONS_PATH "transition_oval_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 250, 250, TransitionOverlayEffectNone,
         MIVO_ANIMATIONS_PATH "transition_skip_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
         MIVO_ANIMATIONS_PATH "transition_select_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
         MIVO_ANIMATIONS_PATH "transition_select_red_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
         MIVO_ANIMATIONS_PATH "transition_select_green_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
         MIVO_ANIMATIONS_PATH "transition_done_red_72x16.anim"),
    mask(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
         MIVO_ANIMATIONS_PATH "transition_done_green_72x16.anim"),
};

// Off, then a static red for work and a static green for rest, in MivoStatusLightsType's order.
const MivoStatusLightsPreset mivo_status_lights[MivoStatusLightsTypeMax] = {
    {StatusLightsPresetOff, rgba(0, 0, 0, 0)},
    {StatusLightsPresetStaticColor, rgba(150, 0, 0, 255)},
    {StatusLightsPresetStaticColor, rgba(10, 150, 5, 255)},
};

const TimerBarPreset mivo_progress_bar[2] = {
    {MIVO_ANIMATIONS_PATH "progress_bar_mivo_71x1.anim", rgba(74, 0, 0, 255)},
    {MIVO_ANIMATIONS_PATH "progress_bar_rest_71x1.anim", rgba(0, 59, 40, 255)},
};

// The 40x14 labels serve Work and Rest and the 70x14 ones serve WorkBig and RestBig, matching the
// order the states array is indexed by.
const TimerIndicatorAnimSources mivo_indicator_anim_sources = {
    {
        MIVO_ANIMATIONS_PATH "mivo_label_40x14.anim",
        MIVO_ANIMATIONS_PATH "rest_label_40x14.anim",
        MIVO_ANIMATIONS_PATH "mivo_label_70x14.anim",
        MIVO_ANIMATIONS_PATH "rest_label_70x14.anim",
    },
    {MIVO_ANIMATIONS_PATH "mivo_label_transition_70x14.anim"},
};
