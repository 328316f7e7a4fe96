/*
 * Walks a directory tree depth-first while holding only one open directory handle. Entering a
 * subdirectory pushes the number of entries read so far in the current directory and opens the
 * child. When the child runs out, the walk pops that number, trims the path back to the parent,
 * reopens it and reads past that many entries. `path` always names the open directory, and
 * current_index counts reads from it since it was opened.
 */
#include "toolbox/dir_walk/dir_walk.h"

#include <new>
#include <vector>

#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

#define DIR_WALK_NAME_LENGTH 256u  // names up to 255 bytes and the terminator

// Built with placement new on zova_malloc memory so the vector's constructor runs; dir_walk_free
// calls the destructor explicitly before freeing.
struct DirWalk {
    Storage* storage;
    File* file;                        // handle of the directory being read
    ZovaString* path;                  // the directory currently open
    // One element per level below the starting directory.
    std::vector<uint32_t> index_list;  // entries already read in each parent directory
    uint32_t current_index;            // entries already read in the open directory
    bool recursive;
    DirWalkFilterCb filter_cb;
    void* filter_context;
};

DirWalk* dir_walk_alloc(Storage* storage) {
    zova_check(storage);
    // Value-initialised: no filter (every entry accepted) and zero counters.
    DirWalk* dir_walk = new(zova_malloc(sizeof(DirWalk))) DirWalk{};
    dir_walk->storage = storage;
    dir_walk->file = storage_file_alloc(storage);
    dir_walk->path = zova_string_alloc();
    dir_walk->recursive = true;
    return dir_walk;
}

void dir_walk_free(DirWalk* dir_walk) {
    zova_check(dir_walk);
    storage_file_free(dir_walk->file);
    zova_string_free(dir_walk->path);
    dir_walk->~DirWalk();
    zova_free(dir_walk);
}

void dir_walk_set_recursive(DirWalk* dir_walk, bool recursive) {
    zova_check(dir_walk);
    dir_walk->recursive = recursive;
}

void dir_walk_set_filter_cb(DirWalk* dir_walk, DirWalkFilterCb cb, void* context) {
    zova_check(dir_walk);
    dir_walk->filter_cb = cb;
    dir_walk->filter_context = context;
}

bool dir_walk_open(DirWalk* dir_walk, const char* path) {
    zova_check(dir_walk);
    zova_check(path);
    // Opening again abandons any walk still in progress.
    if(storage_file_is_open(dir_walk->file)) storage_dir_close(dir_walk->file);
    zova_string_set_str(dir_walk->path, path);
    dir_walk->index_list.clear();
    dir_walk->current_index = 0;
    // The state is reset before the open is tried, so a failed open still leaves an empty,
    // reusable walker.
    return storage_dir_open(dir_walk->file, path);
}

static DirWalkResult dir_walk_iterate(DirWalk* dir_walk, ZovaString* return_path, FileInfo* fileinfo) {
    char name[DIR_WALK_NAME_LENGTH];
    for(;;) {
        FileInfo info{};
        if(storage_dir_read(dir_walk->file, &info, name, sizeof(name))) {
            // Counted before filtering, so the skip on the way back also counts rejected entries.
            dir_walk->current_index++;
            bool accepted = !dir_walk->filter_cb || dir_walk->filter_cb(name, &info, dir_walk->filter_context);
            if(accepted) {
                if(return_path) {
                    // Built before any descent below, while `path` still names the directory that
                    // holds the entry.
                    zova_string_printf(return_path, "%s/%s", zova_string_get_cstr(dir_walk->path), name);
                }
                if(fileinfo) *fileinfo = info;
            }
            // Descends whether or not the filter accepted the directory, so rejected directories
            // are still walked.
            if((info.flags & FSF_DIRECTORY) && dir_walk->recursive) {
                // If d1 was the 2nd entry read in /ext/w, 2 is pushed. Coming back, /ext/w is
                // reopened, 2 entries are skipped and the walk goes on with the third.
                dir_walk->index_list.push_back(dir_walk->current_index);
                dir_walk->current_index = 0;
                storage_dir_close(dir_walk->file);
                zova_string_cat_printf(dir_walk->path, "/%s", name);
                // On failure the child path and the pushed count stay in place; dir_walk_open or
                // dir_walk_close clears them.
                if(!storage_dir_open(dir_walk->file, zova_string_get_cstr(dir_walk->path))) {
                    return DirWalkError;
                }
            }
            // A rejected entry does not return; the loop reads the next one.
            if(accepted) return DirWalkOK;
            continue;
        }

        FS_Error error = storage_file_get_error(dir_walk->file);
        // FSE_NOT_EXIST counts as the end of the directory here; any other error stops the walk.
        if(error != FSE_OK && error != FSE_NOT_EXIST) return DirWalkError;
        // The starting directory itself is exhausted.
        if(dir_walk->index_list.empty()) return DirWalkLast;

        // Back up to the parent and skip what was already read there.
        uint32_t skip = dir_walk->index_list.back();
        dir_walk->index_list.pop_back();
        dir_walk->current_index = 0;
        storage_dir_close(dir_walk->file);
        size_t slash = zova_string_size(dir_walk->path);
        while(slash > 0 && zova_string_get_char(dir_walk->path, slash - 1) != '/') slash--;
        // Each push also appended "/name", so a non-empty index_list guarantees a '/' to cut at.
        zova_check(slash > 0);
        zova_string_left(dir_walk->path, slash - 1);
        if(!storage_dir_open(dir_walk->file, zova_string_get_cstr(dir_walk->path))) return DirWalkError;
        // Skips the entries already read in the parent, the directory just left included.
        while(dir_walk->current_index < skip) {
            FileInfo skipped{};
            if(!storage_dir_read(dir_walk->file, &skipped, name, sizeof(name))) {
                // The parent lost entries in the meantime: carry on after what is left.
                break;
            }
            dir_walk->current_index++;
        }
    }
}

DirWalkResult dir_walk_read(DirWalk* dir_walk, ZovaString* return_path, FileInfo* fileinfo) {
    zova_check(dir_walk);
    return dir_walk_iterate(dir_walk, return_path, fileinfo);
}

FS_Error dir_walk_get_error(DirWalk* dir_walk) {
    zova_check(dir_walk);
    return storage_file_get_error(dir_walk->file);
}

// The path string, the recursive flag and the filter stay as they are for the next open.
void dir_walk_close(DirWalk* dir_walk) {
    zova_check(dir_walk);
    if(storage_file_is_open(dir_walk->file)) storage_dir_close(dir_walk->file);
    dir_walk->index_list.clear();
    dir_walk->current_index = 0;
}
