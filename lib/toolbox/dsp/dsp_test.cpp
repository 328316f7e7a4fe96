#include "toolbox/dsp/dsp.h"

#include <gtest/gtest.h>

namespace {

TEST(DspTest, LowPassWeighsPreviousOutputByAlpha) {
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 0.0f, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 2.0f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 2.0f, 0.25f), 8.0f);
    // A step input converges geometrically: after n steps the gap is alpha^n.
    float output = 0.0f;
    for(int i = 0; i < 3; i++) output = dsp_low_pass(1.0f, output, 0.5f);
    EXPECT_FLOAT_EQ(output, 0.875f);
}

} // namespace
