// DirWalk: a recursive directory walker that returns one entry per call, pre-order
// (a directory before its contents). It keeps only one directory handle open: going back
// up, it reopens the parent and skips the entries it had already read.
#pragma once

#include <cstdint>

#include "services/storage/storage.h"
#include "zova/core/string/string.h"

typedef struct DirWalk DirWalk;

typedef enum {
    DirWalkOK = 0,     // an entry was returned
    DirWalkError = 1,  // a storage error (see dir_walk_get_error)
    DirWalkLast = 2,   // no more entries
} DirWalkResult;

// Decides whether an entry is returned; `name` is the entry's own name. A rejected
// directory is still walked into when the walk is recursive.
typedef bool (*DirWalkFilterCb)(const char* name, FileInfo* fileinfo, void* context);

DirWalk* dir_walk_alloc(Storage* storage);
void dir_walk_free(DirWalk* dir_walk);

// Whether sub-directories are walked into (default true).
void dir_walk_set_recursive(DirWalk* dir_walk, bool recursive);

// Only entries that `cb` accepts are returned (null: all).
void dir_walk_set_filter_cb(DirWalk* dir_walk, DirWalkFilterCb cb, void* context);

// Starts a walk at `path`. False when the directory cannot be opened.
bool dir_walk_open(DirWalk* dir_walk, const char* path);

// The next entry: its full path (walk path + "/" + name) into `return_path` and its
// information into `fileinfo` (either may be null).
DirWalkResult dir_walk_read(DirWalk* dir_walk, ZovaString* return_path, FileInfo* fileinfo);

// The storage error of the directory handle.
FS_Error dir_walk_get_error(DirWalk* dir_walk);

// Ends the walk (closes the directory); the walker may be opened again.
void dir_walk_close(DirWalk* dir_walk);
