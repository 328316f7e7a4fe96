// Internals of the storage service: the service object, the messages and their arguments.
#pragma once

#include <map>
#include <string>

#include "services/storage/storage.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/message_queue.h"
#include "zova/core/thread/thread.h"

#define TAG_STORAGE "Storage"
#define STORAGE_QUEUE_SIZE 8
#define STORAGE_BKP_MAX_SIZE 537919487ULL

typedef enum {
    ST_BKP = 0,
    ST_EXT = 1,
    ST_MAX = 2,
} StorageType;

typedef enum {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
} StorageCommand;

// Arguments of one call; the fields used depend on the command.
typedef struct {
    File* file;
    const char* path;
    const char* path2;
    char* path_out;  // ResolvePath: rewritten in place
    size_t path_out_size;
    ZovaThreadId thread_id;  // caller, for the aliases and the holder check
    FS_AccessMode access_mode;
    FS_OpenMode open_mode;
    void* buff;
    const void* cbuff;
    uint16_t bytes;
    uint32_t offset;
    bool from_start;
    FileInfo* fileinfo;
    char* name;
    uint16_t name_length;
    uint32_t* timestamp;
    uint64_t* total_space;
    uint64_t* free_space;
    bool* is_read_only;
    SDInfo* sd_info;
    bool flag;
} StorageArgs;

typedef struct {
    bool bool_value;
    uint16_t u16_value;
    uint64_t u64_value;
    FS_Error error_value;
} StorageReturn;

typedef struct {
    ZovaEventFlag* lock;
    StorageCommand command;
    StorageArgs* data;
    StorageReturn* return_data;
} StorageMessage;

// Extra per-handle bookkeeping is kept next to the handle list.
struct Storage {
    ZovaMessageQueue* message_queue;
    StorageData storage[ST_MAX];
    ZovaPubSub* pubsub;
    std::string path_aliased;
    std::string path_storage;
    std::map<const File*, ZovaThreadId> holders;  // thread that opened each handle
};

const char* storage_data_status_text(StorageStatus status);
// Type of a path ("/ext...", "/bkp..."); ST_MAX when invalid.
StorageType storage_get_type_by_path(const char* path);
// Serves one message on the service thread.
void storage_process_message(Storage* app, StorageMessage* message);
// Start-up: volumes, card checks. Returns the service object (not yet published).
Storage* storage_app_alloc(void);
void storage_app_start(Storage* app);
