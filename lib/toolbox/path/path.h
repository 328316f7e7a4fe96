// Path strings: "/" separates the parts; "/ext" and "/bkp" are the roots of the two volumes.
// Every function takes either a ZovaString or a plain text for its input path; a null
// argument crashes.
#pragma once

#include <cstddef>

#include "services/storage/storage.h"
#include "zova/core/string/string.h"

// Trims blanks, tabs, CR and LF at both ends, then removes every trailing "/".
void path_cleanup(ZovaString* path);

// Cleans `path`, trims the suffix of whitespace and of "/" at both ends and appends
// "/" + suffix: "/ext/a/" + "/b/" gives "/ext/a/b".
void path_append(ZovaString* path, const char* suffix);

// out = path, then path_append(out, suffix). `out` may not be `path` itself.
void path_concat(const char* path, const char* suffix, ZovaString* out);
void path_concat(const ZovaString* path, const char* suffix, ZovaString* out);

// out = the cleaned path cut before its last "/" ("/ext/a/b/" gives "/ext/a"); a path
// without "/" stays whole.
void path_extract_dirname(const char* path, ZovaString* out);
void path_extract_dirname(const ZovaString* path, ZovaString* out);

// out = the part after the last "/" (the whole path when there is no "/" or when the only
// "/" is the first character). With `trim_ext` the name is cut at its last "." unless that
// "." is its first character (".hidden" stays).
void path_extract_filename(const char* path, ZovaString* out, bool trim_ext);
void path_extract_filename(const ZovaString* path, ZovaString* out, bool trim_ext);

// out = the text after the last "/" up to the last "." of that part (to the end when it
// has no "."): "/ext/a.d/img.tar.bin" gives "img.tar".
void path_extract_filename_no_ext(const char* path, ZovaString* out);
void path_extract_filename_no_ext(const ZovaString* path, ZovaString* out);

// Copies the text from the last "." (included) into `ext`, at most ext_len_max - 1 bytes
// plus the terminator, when that "." lies after the last "/". Otherwise `ext` is left as
// it was (callers pre-fill it). "archive.tar.ths" gives ".ths"; "/ext/a.d/file" leaves it.
void path_extract_extension(const char* path, char* ext, size_t ext_len_max);
void path_extract_extension(const ZovaString* path, char* ext, size_t ext_len_max);

// Creates `path` and every missing parent. Nothing is done for a directory that exists;
// the volume roots "/ext" and "/bkp" are never created. Logs each directory made (Debug)
// or that failed (Error) under the tag "Path". Returns FSE_OK or the first error.
FS_Error path_recursive_create_dir(Storage* storage, const char* path);
