/*
 * Checks the insomnia counter's bounds: 255 nested votes are accepted and a 256th is fatal, and
 * once all are given back, one more exit is fatal.
 */
#include "zova_hal/power/zova_hal_power.h"

#include "testing/zova_fixture.h"

using ZovaHalPowerTest = ZovaTest;

TEST_F(ZovaHalPowerTest, InsomniaNestsUpTo255Votes) {
    for(int i = 0; i < 255; i++) zova_hal_power_insomnia_enter();
    EXPECT_EQ(zova_hal_power_insomnia_get(), 255);
    EXPECT_DEATH(zova_hal_power_insomnia_enter(), "zova_check failed");
    for(int i = 0; i < 255; i++) zova_hal_power_insomnia_exit();
    EXPECT_EQ(zova_hal_power_insomnia_get(), 0);
    EXPECT_DEATH(zova_hal_power_insomnia_exit(), "zova_check failed");
}
