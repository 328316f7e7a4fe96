// The FAT back end of the card's two volumes: "0:/" (partition 1, "/bkp") and "1:/"
// (partition 2, "/ext"). On the host each volume is a folder of the card model; the back end
// gives callers what an exFAT volume shows them: names compared without regard to letter case
// but kept as created, the FAT name rules, the FAT result codes, cluster-based space and a
// full disk. Every path is resolved one component at a time inside the volume's folder, never
// following a symbolic link, so no path leaves its volume.
#pragma once

#include <cstdint>

#include "services/storage/storage_fs_api.h"

// The file-system library's result codes (kept raw in File.internal_error_id).
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR = 1,
    FR_INT_ERR = 2,
    FR_NOT_READY = 3,
    FR_NO_FILE = 4,
    FR_NO_PATH = 5,
    FR_INVALID_NAME = 6,
    FR_DENIED = 7,
    FR_EXIST = 8,
    FR_INVALID_OBJECT = 9,
    FR_WRITE_PROTECTED = 10,
    FR_INVALID_DRIVE = 11,
    FR_NOT_ENABLED = 12,
    FR_NO_FILESYSTEM = 13,
    FR_MKFS_ABORTED = 14,
    FR_TIMEOUT = 15,
    FR_LOCKED = 16,
    FR_NOT_ENOUGH_CORE = 17,
    FR_TOO_MANY_OPEN_FILES = 18,
    FR_INVALID_PARAMETER = 19,
} FRESULT;

// Open-mode bits of the file-system library.
#define FA_READ 0x01u
#define FA_WRITE 0x02u
#define FA_OPEN_EXISTING 0x00u
#define FA_CREATE_NEW 0x04u
#define FA_CREATE_ALWAYS 0x08u
#define FA_OPEN_ALWAYS 0x10u
#define FA_OPEN_APPEND 0x30u

#define STORAGE_EXT_LABEL "Vantor SD"

// Attaches the back end to `storage` as logical drive `logical_unit` (0: "0:/", 1: "1:/").
void storage_ext_init(StorageData* storage, uint8_t logical_unit);

// Detaches the back end (unmounts and frees its state). Used when a volume object goes away.
void storage_ext_deinit(StorageData* storage);

// Brings the card up; 0 on success.
int storage_ext_init_bsp(void);

// Mounts the volume now; on success its status becomes OK.
FS_Error storage_ext_mount(StorageData* storage);

// Unmounts the volume; on success its status becomes NotReady.
FS_Error storage_ext_unmount(StorageData* storage);

// Rebuilds the whole card: partition 1 of 524288 sectors, partition 2 with the rest, exFAT on
// both. Everything on the card is lost.
FS_Error storage_ext_mk_partititons(void);

// The volume's drive path: "0:/" or "1:/".
const char* storage_ext_prefix(StorageData* storage);

// Maps a result code to the storage error.
FS_Error storage_ext_parse_error(FRESULT result);

// Maps access and open modes to the library's open-mode bits.
uint8_t storage_ext_open_flags(FS_AccessMode access_mode, FS_OpenMode open_mode);

// The operation table shared by both volumes.
extern const FS_Api storage_ext_api;
