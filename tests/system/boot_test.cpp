// Whole-device tests of start-up: the real program, its standard output and its control
// channel.
#include <gtest/gtest.h>

#include <string>

#include "version/version.h"
#include "zez_process.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The banner of this build, as the log prints it (lines split at "\r\n").
std::string expected_banner() {
    const Version* v = version_get();
    return std::string("[I][Vantor] \x1b[0m\n\tFirmware version:\t") + version_get_version(v) +
           "\n\tBuild date:\t\t" + version_get_builddate(v) + "\n\tGit Commit:\t\t" +
           version_get_githash(v) + " (0)" + (version_get_dirty_flag(v) ? " (dirty)" : "") +
           "\n\tGit Branch:\t\t" + version_get_gitbranch(v) + "\n";
}

}  // namespace

TEST(BootTest, BootPrintsBannerStartsServicesAndQuitsCleanly) {
    ZezProcess zez;
    zez.start();
    ASSERT_TRUE(zez.wait_line("[I][Vantor] \x1b[0mStartup complete")) << zez.output();

    std::string out = zez.output();
    size_t banner = out.find(expected_banner());
    size_t boot_mode = out.find("[I][Vantor] \x1b[0mBoot mode 0\n");
    size_t services = out.find("[I][SvcStartup] \x1b[0mStarting 7 services\n");
    size_t complete = out.find("[I][Vantor] \x1b[0mStartup complete\n");
    ASSERT_NE(banner, std::string::npos) << out;
    ASSERT_NE(boot_mode, std::string::npos) << out;
    ASSERT_NE(services, std::string::npos) << out;
    EXPECT_LT(banner, boot_mode);
    EXPECT_LT(boot_mode, services);
    EXPECT_LT(services, complete);
    // Debug lines stay hidden at the default level.
    EXPECT_EQ(out.find("Starting service LoaderSrv"), std::string::npos);

    // The loader's start-up begins at a higher priority than the Init thread; its hook threads
    // may still be running when the Init thread reports the start-up complete.
    size_t hooks = out.find("[I][Loader] \x1b[0mExecuting system start hooks\n");
    EXPECT_LT(services, hooks);
    EXPECT_LT(hooks, complete);
    ASSERT_TRUE(zez.wait_line("[I][Loader] \x1b[0mAll start hooks returned")) << out;
    EXPECT_LT(hooks, zez.output().find("[I][Loader] \x1b[0mAll start hooks returned\n"));
    EXPECT_EQ(zez.command("quit"), "OK");
    EXPECT_EQ(zez.wait_exit(), 0);
}

TEST(BootTest, NonVolatileFlagsSurviveAQuitAndAReset) {
    ZezProcess zez;
    zez.start();
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("nvm flag 1 set"), "OK 1");
    EXPECT_EQ(zez.command("quit"), "OK");
    ASSERT_EQ(zez.wait_exit(), 0);

    zez.start();  // the same state folder: the same device
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("nvm flag 1 get"), "OK 1");
    EXPECT_EQ(zez.command("nvm flag 0 get"), "OK 0");

    // The debug flag raises the log level at the next start.
    EXPECT_EQ(zez.command("nvm flag 0 set"), "OK 1");
    EXPECT_EQ(zez.command("reset"), "OK");
    ASSERT_TRUE(zez.wait_line("[D][SvcStartup] \x1b[0mStarting service LoaderSrv")) << zez.output();
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("nvm flag 1 get"), "OK 1");
    EXPECT_EQ(count_of(zez.output(), "Firmware version:"), 2u);
}

TEST(BootTest, UpdateBootModeRunsTheUpdateStageOnceThenBootsNormally) {
    ZezProcess zez;
    zez.start();
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("nvm bootmode 1"), "OK 1");
    EXPECT_EQ(zez.command("reset"), "OK");

    ASSERT_TRUE(zez.wait_line("Update stage ran: nothing to install")) << zez.output();
    ASSERT_TRUE(zez.wait_line("[I][Vantor] \x1b[0mBoot mode 0")) << zez.output();
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("nvm bootmode"), "OK 0");
    EXPECT_EQ(count_of(zez.output(), "Update stage ran"), 1u);
    // No service started while the update stage ran: one banner and one service start for
    // each of the two normal boots.
    EXPECT_EQ(count_of(zez.output(), "Starting 7 services"), 2u);
}

TEST(BootTest, SteppedClockMovesOnlyWhenAdvanced) {
    ZezProcess zez;
    zez.start({"--clock", "stepped"});
    ASSERT_TRUE(zez.wait_line("Startup complete")) << zez.output();
    std::string tick = zez.command("tick");
    ASSERT_EQ(tick.rfind("OK ", 0), 0u) << tick;
    unsigned long start = std::stoul(tick.substr(3));
    EXPECT_EQ(zez.command("tick"), tick);
    EXPECT_EQ(zez.command("advance 1500"), "OK " + std::to_string(start + 1500));
    EXPECT_EQ(zez.command("quit"), "OK");
    EXPECT_EQ(zez.wait_exit(), 0);
}

TEST(BootTest, CrashOnAFirmwareThreadEndsTheProgramWithTheCrashStatus) {
    ZezProcess zez;
    zez.start();
    ASSERT_TRUE(zez.wait_line("Startup complete"));
    EXPECT_EQ(zez.command("crash"), "OK");
    EXPECT_EQ(zez.wait_exit(), ZOVA_HAL_CRASH_EXIT_STATUS);
    EXPECT_NE(zez.output().find("[CRASH]"), std::string::npos) << zez.output();
    EXPECT_NE(zez.output().find("Simulated crash"), std::string::npos) << zez.output();
}

TEST(BootTest, HelpAndBadOptions) {
    ZezProcess zez;
    zez.start({"--help"});
    EXPECT_EQ(zez.wait_exit(), 0);
    EXPECT_NE(zez.output().find("--control-port PORT"), std::string::npos) << zez.output();

    zez.start({"--clock", "sideways"});
    EXPECT_EQ(zez.wait_exit(), 2);
}
