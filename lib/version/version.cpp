/*
 * Holds the single constant version record of this image, built from macros written by the build,
 * and the accessors that read it. Each accessor reads its field from the record it is given. For a
 * null record it returns this build's macro value instead, except the dirty flag, which reads
 * false, and the branch number, which is always "0".
 */
#include "version/version.h"

// VERSION_BUILD_* values, written by the build (see version_generate.cmake).
#include "version/version_build.h"

// The magic, major and minor values come from version.h; the remaining fields come from
// version_build.h.
static const Version version = {
    .magic = VERSION_MAGIC,
    .major = VERSION_MAJOR,
    .minor = VERSION_MINOR,
    .git_hash = VERSION_BUILD_GIT_HASH,
    .git_branch = VERSION_BUILD_GIT_BRANCH,
    .build_date = VERSION_BUILD_DATE,
    .version = VERSION_BUILD_VERSION,
    .target = VERSION_BUILD_TARGET,
    .build_is_dirty = VERSION_BUILD_DIRTY,
    .firmware_origin = VERSION_BUILD_FIRMWARE_ORIGIN,
    .git_origin = VERSION_BUILD_GIT_ORIGIN,
};

const Version* version_get(void) {
    // Points to the static record, so the result is never null and the record lives as long as the
    // program.
    return &version;
}

const char* version_get_githash(const Version* v) {
    return v ? v->git_hash : VERSION_BUILD_GIT_HASH;
}

const char* version_get_gitbranch(const Version* v) {
    return v ? v->git_branch : VERSION_BUILD_GIT_BRANCH;
}

// The record is ignored; the result is "0" whether or not v is null.
const char* version_get_gitbranchnum(const Version* v) {
    (void)v;
    return "0";
}

const char* version_get_builddate(const Version* v) {
    return v ? v->build_date : VERSION_BUILD_DATE;
}

const char* version_get_version(const Version* v) {
    return v ? v->version : VERSION_BUILD_VERSION;
}

uint8_t version_get_target(const Version* v) {
    return v ? v->target : VERSION_BUILD_TARGET;
}

bool version_get_dirty_flag(const Version* v) {
    // A null record gives false even when VERSION_BUILD_DIRTY is set.
    return v ? v->build_is_dirty : false;
}

const char* version_get_firmware_origin(const Version* v) {
    return v ? v->firmware_origin : VERSION_BUILD_FIRMWARE_ORIGIN;
}

const char* version_get_git_origin(const Version* v) {
    return v ? v->git_origin : VERSION_BUILD_GIT_ORIGIN;
}
