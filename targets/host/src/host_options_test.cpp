/*
 * Tests host_options_parse: values in both forms land in the right fields, an empty command line
 * keeps the defaults, and each kind of malformed argument is refused with a message. The parse
 * helper fills in the defaults and puts a program name first, as a real command line has.
 */
#include "host_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// argv is taken by value, so the program name can be inserted without touching the caller's list.
HostOptionsResult parse(std::vector<const char*> argv, ZovaHalOptions* options, std::string* error) {
    zova_hal_options_defaults(options);
    argv.insert(argv.begin(), "zez");
    return host_options_parse(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(HostOptionsTest, ValuesInBothFormsLandInTheRecordAndTheCommandLineIsKept) {
    ZovaHalOptions options;
    std::string error;
    ASSERT_EQ(parse({"--state", "/tmp/s", "--clock=stepped", "--control-port", "0",
                     "--control-address=127.0.0.2", "--log-level", "debug", "--heap-track=tree",
                     "--http-port", "0", "--http-address=127.0.0.3", "--usb-address", "127.0.9.1"},
                    &options, &error),
              HostOptionsResultOk)
        << error;
    EXPECT_EQ(options.state_dir, "/tmp/s");
    EXPECT_EQ(options.clock_mode, KernelClockStepped);
    EXPECT_EQ(options.control_port, 0);
    EXPECT_EQ(options.control_address, "127.0.0.2");
    // The test expects "debug" to be level 5; "tree" is index 2 in heap-track's list.
    EXPECT_EQ(options.log_level, 5);
    EXPECT_EQ(options.heap_track_mode, 2);
    EXPECT_EQ(options.http_port, 0);
    EXPECT_EQ(options.http_address, "127.0.0.3");
    EXPECT_EQ(options.usb_address, "127.0.9.1");
    // Fourteen options and values plus the program name; "--heap-track=tree" is at index 9 because
    // the program name shifts every index by one.
    ASSERT_EQ(options.argv.size(), 15u);
    EXPECT_EQ(options.argv[0], "zez");
    EXPECT_EQ(options.argv[9], "--heap-track=tree");
}

TEST(HostOptionsTest, DefaultsWithoutOptions) {
    ZovaHalOptions options;
    std::string error;
    ASSERT_EQ(parse({}, &options, &error), HostOptionsResultOk);
    EXPECT_EQ(options.state_dir, "./zez-state");
    EXPECT_EQ(options.clock_mode, KernelClockRealTime);
    EXPECT_EQ(options.control_port, 2390);
    EXPECT_EQ(options.control_address, "127.0.0.1");
    EXPECT_EQ(options.log_level, 0);
    EXPECT_EQ(options.http_port, 8080);
    EXPECT_EQ(options.http_address, "127.0.0.1");
    EXPECT_EQ(options.usb_address, "");
}

TEST(HostOptionsTest, BadCommandLinesAreRefusedWithAReason) {
    // The lines fail at different checks: a value refused by apply, a missing value
    // ("--control-port" alone), an empty value after '=', an unknown name, and a word without
    // leading dashes.
    const std::vector<std::vector<const char*>> bad = {
        {"--clock", "fast"},
        {"--control-port", "65536"},
        {"--control-port", "-1"},
        {"--control-port", "80x"},
        {"--control-port"},
        {"--log-level", "loud"},
        {"--heap-track", "some"},
        {"--state="},
        {"--http-port", "http"},
        {"--http-address", "localhost"},
        {"--http-address", "127.0.0.256"},
        {"--usb-address", "10.0.4.20"},
        {"--frobnicate", "1"},
        {"stray"},
    };
    for(const auto& argv : bad) {
        ZovaHalOptions options;
        std::string error;
        EXPECT_EQ(parse(argv, &options, &error), HostOptionsResultError) << argv[0];
        EXPECT_FALSE(error.empty()) << argv[0];
    }
    ZovaHalOptions options;
    std::string error;
    // Help comes back as its own result, not as an error; printing the usage and exiting are left
    // to the caller.
    EXPECT_EQ(parse({"--help"}, &options, &error), HostOptionsResultHelp);
}
