// The seam between the storage service and a volume's back end. The service owns one
// StorageData per volume, routes each call to the volume's operation table and keeps the
// list of open handles; the back end keeps its per-handle object in that list through
// storage_set_storage_file_data / storage_get_storage_file_data.
//
// Only the storage service thread calls through this table.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "services/storage/filesystem_api_defines.h"

typedef struct Storage Storage;

typedef enum {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

// A client's handle. `file_id` identifies the back end's object for the handle.
typedef struct File {
    uintptr_t file_id;
    FileType type;
    FS_Error error_id;
    int32_t internal_error_id;  // the back end's raw code
    Storage* storage;
} File;

typedef enum {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

// An open handle, kept by its volume.
typedef struct {
    File* file;
    void* file_data;   // the back end's object
    std::string path;  // resolved path, compared to find a path that is already open
} StorageFile;

typedef struct StorageData StorageData;

// File and directory calls store the back end's raw code in file->internal_error_id and the
// mapped error in file->error_id, and return true when that is FSE_OK.
typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode);
    bool (*const close)(void* ctx, File* file);
    uint16_t (*const read)(void* ctx, File* file, void* buff, uint16_t bytes_to_read);
    uint16_t (*const write)(void* ctx, File* file, const void* buff, uint16_t bytes_to_write);
    bool (*const seek)(void* ctx, File* file, uint32_t offset, bool from_start);
    uint64_t (*const tell)(void* ctx, File* file);
    bool (*const truncate)(void* ctx, File* file);
    uint64_t (*const size)(void* ctx, File* file);
    bool (*const sync)(void* ctx, File* file);
    bool (*const eof)(void* ctx, File* file);
} FS_File_Api;

typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path);
    bool (*const close)(void* ctx, File* file);
    // Copies the next entry's name (truncated to name_length) and info; false at the end
    // (error FSE_NOT_EXIST) or on error.
    bool (*const read)(void* ctx, File* file, FileInfo* fileinfo, char* name,
                       uint16_t name_length);
    bool (*const rewind)(void* ctx, File* file);
} FS_Dir_Api;

typedef struct {
    FS_Error (*const stat)(void* ctx, const char* path, FileInfo* fileinfo);
    FS_Error (*const remove)(void* ctx, const char* path);
    FS_Error (*const mkdir)(void* ctx, const char* path);
    FS_Error (*const fs_info)(void* ctx, const char* fs_path, uint64_t* total_space,
                              uint64_t* free_space);
    bool (*const equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

typedef struct {
    FS_Error (*const mount)(StorageData* storage);
    FS_Error (*const unmount)(StorageData* storage);
    FS_Error (*const format)(StorageData* storage);
    FS_Error (*const info)(StorageData* storage, SDInfo* info);
    const char* (*const prefix)(StorageData* storage);
} FS_Storage_Api;

typedef struct {
    const FS_File_Api file;
    const FS_Dir_Api dir;
    const FS_Common_Api common;
    const FS_Storage_Api storage;
} FS_Api;

// One volume.
struct StorageData {
    const FS_Api* fs_api;
    void* data;  // the back end's state
    StorageStatus status;
    std::list<StorageFile> files;
    uint32_t timestamp;  // RTC seconds of the last change
    bool read_only;
};

// Stores / reads the back end's object of an open handle of `storage`.
bool storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage);
void* storage_get_storage_file_data(const File* file, StorageData* storage);
