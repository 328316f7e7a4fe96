#include "zova_hal/rtc/zova_hal_rtc.h"

#include "zova_hal/options/zova_hal_state_fixture.h"

using ZovaHalRtcTest = ZovaHalStateTest;

namespace {

DateTime leap_day_evening() {
    DateTime dt{};
    dt.year = 2024;
    dt.month = 2;
    dt.day = 29;
    dt.hour = 23;
    dt.minute = 59;
    dt.second = 30;
    dt.weekday = 1;  // wrong on purpose: the clock derives it from the date
    return dt;
}

}  // namespace

TEST_F(ZovaHalRtcTest, SetTimeSurvivesARestartAndRunsOnWithTheKernelClock) {
    zova_hal_rtc_init();
    DateTime set = leap_day_evening();
    zova_hal_rtc_set_datetime(&set);
    EXPECT_EQ(zova_hal_rtc_get_timestamp(), 1709251170u);

    kernel_clock_advance(45000);
    DateTime now{};
    zova_hal_rtc_get_datetime(&now);
    EXPECT_EQ(now.year, 2024);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.second, 15);
    EXPECT_EQ(now.weekday, 5);  // Friday

    // A restart keeps the setting; with the stepped clock the time runs from the host's clock
    // again, so stepped time is not carried over.
    zova_hal_rtc_set_datetime(&set);
    zova_hal_rtc_init();
    // The host clock may have crossed a second boundary meanwhile.
    EXPECT_NEAR(zova_hal_rtc_get_timestamp(), 1709251170u, 1);
}

TEST_F(ZovaHalRtcTest, InvalidSettingIsFatal) {
    zova_hal_rtc_init();
    DateTime dt = leap_day_evening();
    dt.year = 2023;  // no 29 February
    EXPECT_DEATH(zova_hal_rtc_set_datetime(&dt), "zova_check failed");
    dt = leap_day_evening();
    dt.year = 2100;
    EXPECT_DEATH(zova_hal_rtc_set_datetime(&dt), "zova_check failed");
    dt = leap_day_evening();
    dt.second = 60;
    EXPECT_DEATH(zova_hal_rtc_set_datetime(&dt), "zova_check failed");
}
