#include "zova_hal/init/zova_hal_init.h"

#include <cstdio>

#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova_hal/debug/zova_hal_debug.h"
#include "zova_hal/memory/zova_hal_memory.h"
#include "zova_hal/nvm/zova_hal_nvm.h"
#include "zova_hal/options/zova_hal_options.h"
#include "zova_hal/rtc/zova_hal_rtc.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"
#include "zova_hal/version/zova_hal_version.h"

void zova_hal_init_early(void) {
    const ZovaHalOptions* options = zova_hal_options_get();
    if(!zova_hal_state_prepare()) {
        fprintf(stderr, "zez: cannot create the state folder %s\n", options->state_dir.c_str());
        zova_crash("State folder");
    }
    zova_hal_memory_set_heap_track_mode(
        static_cast<ZovaHalMemoryHeapTrackMode>(options->heap_track_mode));
    zova_hal_rtc_init();
    zova_hal_nvm_init();
    zova_hal_version_init();

    if(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagDebug)) {
        zova_hal_debug_enable();
        zova_log_set_level(ZovaLogLevelDebug);
    } else {
        zova_hal_debug_disable();
        zova_log_set_level(ZovaLogLevelDefault);
    }
    if(options->log_level != ZovaLogLevelDefault) {
        zova_log_set_level(static_cast<ZovaLogLevel>(options->log_level));
    }
}

void zova_hal_init(void) {
    // The SD/MMC interface: the card model loads (or, on a fresh state folder, creates) the
    // card. The remaining models (random source, serial ports, interrupts, buses) need no
    // set-up on the host; the log port is routed by zova_hal_serial_control_set_logging_config().
    zova_hal_sdmmc_init();
}
