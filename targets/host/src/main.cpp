// Entry point of the firmware on the host.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot_update.h"
#include "control.h"
#include "coprocessor/coprocessor.h"
#include "coprocessor_commands.h"
#include "host_options.h"
#include "kernel/kernel.h"
#include "snapshot_commands.h"
#include "zova/core/check.h"
#include "zova/core/log/crash.h"
#include "zova/core/thread/thread.h"
#include "zova/vantor.h"
#include "zova/zova.h"
#include "zova_hal/zova_hal.h"

static int32_t init_task(void* context) {
    (void)context;
    zova_hal_init();
    zova_hal_serial_control_set_logging_config(ZovaHalSerialIdUsart6, 230400);
    vantor_init();
    zova_background();
}

// The simulated board: options from the command line, a fresh kernel on the chosen clock.
static void board_setup(int argc, char** argv) {
    // Whoever reads standard output or the control channel may go away; that is no reason
    // to stop the device.
    std::signal(SIGPIPE, SIG_IGN);

    ZovaHalOptions options;
    zova_hal_options_defaults(&options);
    std::string error;
    switch(host_options_parse(argc, argv, &options, &error)) {
    case HostOptionsResultOk:
        break;
    case HostOptionsResultHelp:
        fputs(host_options_usage().c_str(), stdout);
        exit(EXIT_SUCCESS);
    case HostOptionsResultError:
        fprintf(stderr, "zez: %s\n\n%s", error.c_str(), host_options_usage().c_str());
        exit(2);
    }
    zova_hal_options_set(&options);

    KernelConfig config = {};
    config.clock_mode = options.clock_mode;
    config.pin_to_one_core = true;
    config.assert_hook = zova_crash_kernel_assert;
    kernel_init(&config);
    zova_crash_install_abort_handler();
}

int main(int argc, char** argv) {
    board_setup(argc, argv);

    zova_init();
    zova_hal_init_early();

    ZovaThread* init_thread = zova_thread_alloc_ex("Init", 4096, init_task, nullptr);
    zova_thread_set_priority(init_thread, ZovaThreadPriorityInit);

    if(zova_hal_nvm_get_boot_mode() != ZovaHalNvmBootModeUpdate) {
        const ZovaHalOptions* options = zova_hal_options_get();
        std::string error;
        if(!control_start(options->control_address.c_str(), options->control_port, &error)) {
            fprintf(stderr, "zez: control channel: %s\n", error.c_str());
            exit(EXIT_FAILURE);
        }
        coprocessor_commands_register();
        snapshot_commands_register();
        // The wireless coprocessor powers up with the board.
        coprocessor_start();
        zova_thread_start(init_thread);
        zova_run();
        zova_crash("Kernel is Dead");
    }

    // The update stage. The scheduler is not running: spin.
    zova_hal_cortex_delay_us(200 * 1000);
    // Back to Normal first, so that a failing update stage cannot loop.
    zova_hal_nvm_set_boot_mode(ZovaHalNvmBootModeNormal);
    platform_boot_to_update();
    zova_hal_power_reset();
}
