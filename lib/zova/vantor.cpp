/*
 * Logs the firmware build banner and the boot mode, then starts one service thread per row of
 * VANTOR_SERVICES in table order, logging each step before and after.
 */
#include "zova/vantor.h"

#include "applications.h"
#include "zova/core/log/log.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/nvm/zova_hal_nvm.h"
#include "zova_hal/version/zova_hal_version.h"

#define TAG "Vantor"
#define TAG_SERVICES "SvcStartup"

void vantor_print_version(const char* target, const Version* version) {
    if(version) {
        // The fields print in a fixed order with tab alignment; the dirty marker goes right after
        // the branch number and is empty for a clean build.
        ZOVA_LOG_I(
            TAG,
            "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit "
            "Branch:\t\t%s",
            target, version_get_version(version), version_get_builddate(version),
            version_get_githash(version), version_get_gitbranchnum(version),
            version_get_dirty_flag(version) ? " (dirty)" : "", version_get_gitbranch(version));
    } else {
        // A null record gives this single line instead of the block.
        ZOVA_LOG_I(TAG, "No build info for %s", target);
    }
}

void vantor_init_services(void) {
    ZOVA_LOG_I(TAG_SERVICES, "Starting %d services", static_cast<int>(VANTOR_SERVICES_COUNT));
    // Each row supplies the thread's name, stack size, entry point and app id; the thread gets a
    // null argument and normal priority.
    for(size_t i = 0; i < VANTOR_SERVICES_COUNT; i++) {
        const VantorInternalApplication* service = &VANTOR_SERVICES[i];
        ZOVA_LOG_D(TAG_SERVICES, "Starting service %s", service->name);
        ZovaThread* thread = zova_thread_alloc_service(
            service->name, static_cast<uint32_t>(service->stack_size), service->app, nullptr);
        // The app id and priority are set before zova_thread_start, so the thread starts with them
        // already in place.
        zova_thread_set_appid(thread, service->appid);
        zova_thread_set_priority(thread, ZovaThreadPriorityNormal);
        zova_thread_start(thread);
    }
}

void vantor_init(void) {
    vantor_print_version("Firmware", zova_hal_version_get_firmware_version());
    ZOVA_LOG_I(TAG, "Boot mode %d", static_cast<int>(zova_hal_nvm_get_boot_mode()));
    vantor_init_services();
    ZOVA_LOG_I(TAG, "Startup complete");
}
