// Vocabulary of the file-system API shared by the storage service, its back end and every
// client: errors, access and open modes, file information and card information.
#pragma once

#include <cstdint>

typedef enum {
    FSAM_READ = (1 << 0),
    FSAM_WRITE = (1 << 1),
    FSAM_READ_WRITE = FSAM_READ | FSAM_WRITE,
} FS_AccessMode;

typedef enum {
    FSOM_OPEN_EXISTING = 1,  // open; fail if the file does not exist
    FSOM_OPEN_ALWAYS = 2,    // open; create if it does not exist
    FSOM_OPEN_APPEND = 4,    // open always, position at the end
    FSOM_CREATE_NEW = 8,     // create; fail if it exists
    FSOM_CREATE_ALWAYS = 16, // create; truncate if it exists
} FS_OpenMode;

typedef enum {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

typedef enum {
    FSF_DIRECTORY = (1 << 0),
} FS_Flags;

typedef struct {
    uint8_t flags;  // FS_Flags
    uint64_t size;  // bytes
} FileInfo;

typedef enum {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total;
    uint32_t kb_free;
    uint16_t cluster_size;  // sectors
    uint16_t sector_size;   // bytes, 512
    char label[34];
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;

// Text of an error: "OK", "filesystem not ready", ... "unknown error".
const char* filesystem_api_error_get_desc(FS_Error error_id);

// Text of a file-system type: "FAT12", "FAT16", "FAT32", "EXFAT" or "UNKNOWN".
const char* sd_api_get_fs_type_text(SDFsType fs_type);
