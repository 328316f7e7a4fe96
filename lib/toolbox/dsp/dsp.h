// Small signal-processing helpers.
#pragma once

// First-order low-pass filter step: alpha * previous_output + (1 - alpha) * input. An alpha
// near 1 smooths strongly, 0 passes the input through.
static inline float dsp_low_pass(float input, float previous_output, float alpha) {
    return alpha * previous_output + (1.0f - alpha) * input;
}
