/*
 * Implements path string helpers over ZovaString. Cleanup trims blanks and trailing slashes,
 * append and concat join two parts with one "/", and the extract functions split off the
 * directory, the name or the extension. Each public overload turns its input into a string_view
 * through a null-checking view() and hands it to one shared worker in the anonymous namespace.
 * That worker writes its result through set(), so the input may also be the output string.
 * path_recursive_create_dir builds on cleanup and dirname, recursing toward the root before it
 * makes each directory.
 */
#include "toolbox/path/path.h"

#include <cstring>
#include <string_view>

#include "zova/core/check.h"
#include "zova/core/log/log.h"

#define TAG "Path"

namespace {

constexpr const char* kBlanks = " \t\r\n";

std::string_view view(const ZovaString* string) {
    zova_check(string);
    return {zova_string_get_cstr(string), zova_string_size(string)};
}

// The view's length comes from the terminator, so the text must be null-terminated.
std::string_view view(const char* text) {
    zova_check(text);
    return text;
}

// The part after the last "/" (the whole text without one).
std::string_view last_part(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void set(ZovaString* out, std::string_view text) {
    zova_check(out);
    // `text` may point into `out`: keep the bytes safe before replacing them.
    ZovaString* copy = zova_string_alloc();
    for(char c : text) zova_string_push_back(copy, c);
    zova_string_set(out, copy);
    zova_string_free(copy);
}

void extract_dirname(std::string_view path, ZovaString* out) {
    set(out, path);
    // Cleaning first drops trailing slashes, so "/ext/a/b/" is cut at the slash before "b" and
    // gives "/ext/a" rather than "/ext/a/b".
    path_cleanup(out);
    std::string_view cleaned = view(out);
    size_t slash = cleaned.rfind('/');
    // A slash at index 0 leaves an empty string, so "/ext" gives ""; a path with no slash is kept
    // whole.
    if(slash != std::string_view::npos) zova_string_left(out, slash);
}

void extract_filename(std::string_view path, ZovaString* out, bool trim_ext) {
    size_t slash = path.rfind('/');
    // Unlike last_part, a lone leading slash is kept, so "/top.txt" stays "/top.txt" here. The
    // path is not cleaned first, so a trailing "/" yields an empty name.
    std::string_view name = (slash == std::string_view::npos || slash == 0) ? path : path.substr(slash + 1);
    if(trim_ext) {
        size_t dot = name.rfind('.');
        // A dot at index 0 marks a name such as ".hidden", which keeps its full text.
        if(dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    }
    set(out, name);
}

void extract_filename_no_ext(std::string_view path, ZovaString* out) {
    std::string_view name = last_part(path);
    // There is no dot-at-0 exception here, so ".hidden" becomes an empty string.
    size_t dot = name.rfind('.');
    set(out, dot == std::string_view::npos ? name : name.substr(0, dot));
}

void extract_extension(std::string_view path, char* ext, size_t ext_len_max) {
    zova_check(ext);
    size_t dot = path.rfind('.');
    // On a missing dot or a zero-size buffer, `ext` is not written at all, not even a terminator.
    if(dot == std::string_view::npos || ext_len_max == 0) return;
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory name, as in "/ext/dir.d/file".
    if(slash != std::string_view::npos && slash > dot) return;
    std::string_view extension = path.substr(dot);
    // This leaves room for the terminator: a maximum of 4 copies ".jp" from ".jpeg".
    size_t length = std::min(extension.size(), ext_len_max - 1);
    memcpy(ext, extension.data(), length);
    ext[length] = '\0';
}

bool is_volume_root(const ZovaString* path) {
    return zova_string_equal_str(path, "/ext") || zova_string_equal_str(path, "/bkp");
}

}  // namespace

void path_cleanup(ZovaString* path) {
    zova_check(path);
    zova_string_trim(path, kBlanks);
    size_t size = zova_string_size(path);
    while(size > 0 && zova_string_get_char(path, size - 1) == '/') size--;
    zova_string_left(path, size);
}

void path_append(ZovaString* path, const char* suffix) {
    zova_check(path);
    zova_check(suffix);
    path_cleanup(path);
    ZovaString* tail = zova_string_alloc_set_str(suffix);
    // With the path cleaned and "/" trimmed from both ends of the suffix, exactly one separator
    // remains. An empty suffix still adds it, giving "/ext/".
    zova_string_trim(tail, " \t\r\n/");
    zova_string_push_back(path, '/');
    zova_string_cat(path, tail);
    zova_string_free(tail);
}

void path_concat(const char* path, const char* suffix, ZovaString* out) {
    set(out, view(path));
    path_append(out, suffix);
}

void path_concat(const ZovaString* path, const char* suffix, ZovaString* out) {
    zova_check(path != out);
    set(out, view(path));
    path_append(out, suffix);
}

void path_extract_dirname(const char* path, ZovaString* out) {
    extract_dirname(view(path), out);
}

void path_extract_dirname(const ZovaString* path, ZovaString* out) {
    extract_dirname(view(path), out);
}

void path_extract_filename(const char* path, ZovaString* out, bool trim_ext) {
    extract_filename(view(path), out, trim_ext);
}

void path_extract_filename(const ZovaString* path, ZovaString* out, bool trim_ext) {
    extract_filename(view(path), out, trim_ext);
}

void path_extract_filename_no_ext(const char* path, ZovaString* out) {
    extract_filename_no_ext(view(path), out);
}

void path_extract_filename_no_ext(const ZovaString* path, ZovaString* out) {
    extract_filename_no_ext(view(path), out);
}

void path_extract_extension(const char* path, char* ext, size_t ext_len_max) {
    extract_extension(view(path), ext, ext_len_max);
}

void path_extract_extension(const ZovaString* path, char* ext, size_t ext_len_max) {
    extract_extension(view(path), ext, ext_len_max);
}

FS_Error path_recursive_create_dir(Storage* storage, const char* path) {
    zova_check(storage);
    // view() makes a null path fatal before anything is copied.
    ZovaString* dir = zova_string_alloc_set_str(view(path).data());
    path_cleanup(dir);
    FS_Error error = FSE_OK;
    // This stops the recursion: an empty path, a volume root or an existing directory needs
    // nothing and returns FSE_OK.
    if(!zova_string_empty(dir) && !is_volume_root(dir) &&
       !storage_dir_exists(storage, zova_string_get_cstr(dir))) {
        ZovaString* parent = zova_string_alloc();
        path_extract_dirname(dir, parent);
        // The parent equals `dir` when `dir` has no slash, and it is empty for a single top-level
        // part such as "/x". Both cases skip the recursion, which would otherwise never shrink.
        if(!zova_string_empty(parent) && !zova_string_equal(parent, dir)) {
            error = path_recursive_create_dir(storage, zova_string_get_cstr(parent));
        }
        zova_string_free(parent);
        // Parents are made first. A failed parent is returned without trying `dir`, so
        // "/ext/file/sub" reports the error for "/ext/file".
        if(error == FSE_OK) {
            error = storage_common_mkdir(storage, zova_string_get_cstr(dir));
            // FSE_EXIST on a path that is not a directory, such as a file, still counts as a
            // failure and is logged.
            if(error == FSE_EXIST && storage_dir_exists(storage, zova_string_get_cstr(dir))) {
                // Another thread made it in the meantime: that is what we wanted.
                error = FSE_OK;
            } else if(error == FSE_OK) {
                ZOVA_LOG_D(TAG, "Created directory: %s", zova_string_get_cstr(dir));
            } else {
                ZOVA_LOG_E(TAG, "Failed to create directory: %s", zova_string_get_cstr(dir));
            }
        }
    }
    zova_string_free(dir);
    return error;
}
