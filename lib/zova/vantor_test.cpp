/*
 * Checks the start-up code against the captured log text: the version banner in its dirty, clean
 * and missing forms, and that vantor_init reports its steps in order and brings up the loader
 * service.
 */
#include "zova/vantor.h"

#include <string>

#include "services/loader/loader.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"
#include "zova_hal/nvm/zova_hal_nvm.h"
#include "applications.h"
#include "zova_hal/options/zova_hal_state_fixture.h"

using VantorTest = ZovaHalStateTest;

namespace {

// Builds a filled Version record with valid magic and the VERSION_MAJOR and VERSION_MINOR numbers;
// only the dirty flag differs between calls.
Version test_version(bool dirty) {
    Version v{};
    v.magic = VERSION_MAGIC;
    v.major = VERSION_MAJOR;
    v.minor = VERSION_MINOR;
    v.git_hash = "abcd1234";
    v.git_branch = "main";
    v.build_date = "2024-05-01";
    v.version = "1.2.3";
    v.target = 1;
    v.build_is_dirty = dirty;
    v.firmware_origin = "Official";
    v.git_origin = "unknown";
    return v;
}

}  // namespace

TEST_F(VantorTest, BannerShowsEveryFieldAndMarksADirtyBuild) {
    Version dirty = test_version(true);
    Version clean = test_version(false);
    vantor_print_version("Firmware", &dirty);
    vantor_print_version("Firmware", &clean);
    vantor_print_version("Firmware", nullptr);
    // The part both banners share; the two finds below then differ only by the dirty marker placed
    // before the branch line.
    const std::string block =
        "[I][Vantor] \x1b[0m\r\n\tFirmware version:\t1.2.3\r\n\tBuild date:\t\t2024-05-01\r\n\t"
        "Git Commit:\t\tabcd1234 (0)";
    std::string log = log_text();
    EXPECT_NE(log.find(block + " (dirty)\r\n\tGit Branch:\t\tmain\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(block + "\r\n\tGit Branch:\t\tmain\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[I][Vantor] \x1b[0mNo build info for Firmware\r\n"), std::string::npos);
}

TEST_F(VantorTest, InitStartsTheServicesOfTheTableAndReportsEachStep) {
    // NVM is initialised first so the boot mode reads 0, and the debug level lets the per-service
    // start lines into the log.
    zova_hal_nvm_init();
    zova_log_set_level(ZovaLogLevelDebug);
    run([] {
        vantor_init();
        // Opening the loader's record after vantor_init, in the same run, is what shows the loader
        // service actually started.
        EXPECT_NE(zova_record_open(RECORD_LOADER), nullptr);
        zova_record_close(RECORD_LOADER);
    });
    std::string log = log_text();
    size_t at = 0;
    const std::string starting =
        "[SvcStartup] \x1b[0mStarting " + std::to_string(VANTOR_SERVICES_COUNT) + " services\r\n";
    for(std::string step : {std::string("Firmware version:"), std::string("[Vantor] \x1b[0mBoot mode 0\r\n"),
                            starting,
                            std::string("[D][SvcStartup] \x1b[0mStarting service LoaderSrv\r\n"),
                            std::string("[Vantor] \x1b[0mStartup complete\r\n")}) {
        // Each step is searched from where the previous one was found, so the steps must appear in
        // exactly this order.
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found;
    }
}
