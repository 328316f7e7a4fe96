// Build version record: one constant instance per image, filled in by the build.
#pragma once

#include <cstdint>

#define VERSION_MAGIC 0xBE40u
#define VERSION_MAJOR 1u
#define VERSION_MINOR 1u

typedef struct {
    uint16_t magic;               // VERSION_MAGIC
    uint8_t major;                // record layout major
    uint8_t minor;                // record layout minor
    const char* git_hash;         // short commit hash, 8 hex digits
    const char* git_branch;       // branch name
    const char* build_date;       // year-month-day
    const char* version;          // release version, "unknown" for an untagged build
    uint8_t target;               // hardware target number
    bool build_is_dirty;          // the tree had local changes
    const char* firmware_origin;  // "Official" for the maker's builds
    const char* git_origin;       // repository location
} Version;

// The record of the running image.
const Version* version_get(void);

// Field accessors. Each accepts a null record and then returns this build's value of the
// field (the dirty flag reads false).
const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
const char* version_get_gitbranchnum(const Version* v);  // always "0"
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);
const char* version_get_firmware_origin(const Version* v);
const char* version_get_git_origin(const Version* v);
