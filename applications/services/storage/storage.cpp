/*
 * Builds the storage service's state, brings up the card volumes and runs the service thread's
 * loop. storage_srv allocates the Storage, tries to mount the backup volume and then the external
 * one, installs the POSIX layer and publishes the Storage under RECORD_STORAGE. After that it
 * serves queued messages one at a time, forever. Every message is handled on this thread, and its
 * sender is released by setting bit 1 on the message's own event flag.
 */
#include "services/storage/ext/storage_ext.h"
#include "services/storage/storage_i.h"
#include "services/storage/storage_posix.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"
#include "zova_hal/zova_hal.h"

// Each volume starts NotReady, writable and stamped with the allocation time. storage_ext_init
// then attaches the back end for index i. Nothing is mounted until storage_app_start runs.
Storage* storage_app_alloc(void) {
    Storage* app = new Storage();
    app->message_queue = zova_message_queue_alloc(STORAGE_QUEUE_SIZE, sizeof(StorageMessage));
    app->pubsub = zova_pubsub_alloc();
    app->path_aliased.reserve(256);
    app->path_storage.reserve(256);
    for(uint8_t i = 0; i < ST_MAX; i++) {
        StorageData* data = &app->storage[i];
        data->status = StorageStatusNotReady;
        data->timestamp = zova_hal_rtc_get_timestamp();
        data->read_only = false;
        storage_ext_init(data, i);
    }
    return app;
}

// Brings the card up and mounts the volumes, logging why it stopped when it does.
void storage_app_start(Storage* app) {
    // A nonzero board init stops start-up at once, so every volume stays NotReady and later
    // commands on them fail.
    int bsp = storage_ext_init_bsp();
    if(bsp != 0) {
        zova_log_print_format(ZovaLogLevelError, TAG_STORAGE, "Storage bsp init failed: %d", bsp);
        return;
    }
    StorageData* bkp = &app->storage[ST_BKP];
    FS_Error error = storage_ext_mount(bkp);
    if(error != FSE_OK) {
        zova_log_print_format(ZovaLogLevelError, TAG_STORAGE, "Backup mount failed: %s",
                              storage_data_status_text(bkp->status));
        return;
    }
    uint64_t total = 0, free_space = 0;
    error = bkp->fs_api->common.fs_info(bkp, storage_ext_prefix(bkp), &total, &free_space);
    if(error != FSE_OK) {
        zova_log_print_format(ZovaLogLevelError, TAG_STORAGE, "Backup check failed: %s",
                              storage_error_get_desc(error));
        storage_ext_unmount(bkp);
        return;
    }
    // A backup volume above STORAGE_BKP_MAX_SIZE is unmounted again. The size is logged in whole
    // MiB by integer division, so a 64.5 MiB volume prints "64MiB".
    if(total > STORAGE_BKP_MAX_SIZE) {
        zova_log_print_format(ZovaLogLevelError, TAG_STORAGE,
                              "Backup partition is too big, probably old partition table, size: %lluMiB",
                              static_cast<unsigned long long>(total / (1024 * 1024)));
        storage_ext_unmount(bkp);
        return;
    }
    // The backup volume is marked read-only only once it has passed both checks. Any earlier
    // return also skips the external mount below.
    bkp->read_only = true;
    StorageData* ext = &app->storage[ST_EXT];
    if(storage_ext_mount(ext) != FSE_OK) {
        zova_log_print_format(ZovaLogLevelError, TAG_STORAGE, "External mount failed: %s",
                              storage_data_status_text(ext->status));
    }
}

int32_t storage_srv(void* p) {
    (void)p;
    Storage* app = storage_app_alloc();
    storage_app_start(app);
    storage_posix_api_init(app);
    // The record is published only after the mount attempts, so a client that opens it never sees
    // volumes that are still being mounted.
    zova_record_create(RECORD_STORAGE, app);
    StorageMessage message;
    for(;;) {
        zova_check(zova_message_queue_get(app->message_queue, &message, ZovaWaitForever) ==
                   ZovaStatusOk);
        storage_process_message(app, &message);
        // The service fills the reply before this point, so the client reads its return value only
        // after the command has finished.
        zova_event_flag_set(message.lock, 1);
    }
    return 0;
}
