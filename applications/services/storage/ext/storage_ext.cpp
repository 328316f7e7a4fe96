/*
 * Implements the external storage FS_Api over POSIX folders, one folder per SD partition taken
 * from the sdmmc HAL. Paths such as "1:/a/b" are checked and then resolved component by component
 * with openat and O_NOFOLLOW. Names match without regard to case, and links and special files are
 * never followed or used. Each volume gets an exFAT geometry computed from its sector count and
 * keeps a cached used-cluster count. Writes, resizes, mkdir and remove consult and adjust that
 * count, so a volume refuses data once its clusters run out. Open file and folder handles record
 * the volume's generation and go stale when a format bumps it. Results are FRESULT codes, mapped
 * to FS_Error and stored on the File.
 */
#include "services/storage/ext/storage_ext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

#define TAG "StorageExt"

// Every sector count in the HAL layout is taken as 512-byte sectors, both for the geometry and for
// the KiB figures in ext_storage_info.
#define SECTOR_SIZE 512u
// A limit on the bytes of the UTF-8 name, not on its characters.
#define NAME_MAX_BYTES 255u
#define EXFAT_UPCASE_TABLE_BYTES 5836u  // the compressed up-case table written by a format
#define DISK_RESULT_NOT_READY 3        // the block driver's "not ready"

namespace {

// ---- Volume state -----------------------------------------------------------------------------

// Back-end state of one volume (StorageData.data).
struct SDData {
    // Index into the HAL layout and into volumes; storage_ext_init checks it is below
    // ZOVA_HAL_SDMMC_PARTITIONS.
    uint8_t unit;
    char path[4];          // "0:/" or "1:/"
    int root_fd;           // the volume's folder while mounted, else -1
    // Includes the system clusters. volume_count_used recounts it from the folder, while each
    // resize, write, remove and mkdir only adjusts it in place.
    uint64_t used_clusters;
    uint32_t generation;   // bumped by a format: handles of an older generation are stale
};

// Both volumes, for the card-wide rebuild.
SDData* volumes[ZOVA_HAL_SDMMC_PARTITIONS];

// ctx is the StorageData handed to every API callback, and both it and its back-end state must
// exist.
SDData* sd_data(void* ctx) {
    StorageData* storage = static_cast<StorageData*>(ctx);
    zova_check(storage && storage->data);
    return static_cast<SDData*>(storage->data);
}

// exFAT geometry of a volume, as a format lays it out.
struct Geometry {
    uint32_t cluster_sectors;
    uint64_t clusters;         // clusters of the data area (FAT entries - 2)
    uint64_t system_clusters;  // allocation bitmap, up-case table and root directory
    uint64_t cluster_bytes() const { return uint64_t{cluster_sectors} * SECTOR_SIZE; }
};

uint64_t div_ceil(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit;
}

// Example for 0x80000 sectors: the cluster is 64 sectors, fat_sectors = ceil((8192+2)*4/512) = 65,
// and data_start rounds 32+65 up to 512. That leaves (524288-512)/64 = 8184 clusters, and
// system_clusters = 1 (bitmap of 1023 bytes) + 1 (up-case table) + 1 (root) = 3.
bool exfat_geometry(uint64_t sectors, Geometry* geometry) {
    if(sectors == 0) return false;
    uint32_t cluster = 8;                        // 4 KiB
    if(sectors >= 0x80000u) cluster = 64;        // 32 KiB from 256 MiB
    if(sectors >= 0x4000000u) cluster = 256;     // 128 KiB from 32 GiB
    const uint64_t erase_block = SECTOR_SIZE;    // the data area is aligned to the erase block
    uint64_t fat_sectors = div_ceil((sectors / cluster + 2) * 4, SECTOR_SIZE);
    // The mask rounds up to a multiple of erase_block, which only works because erase_block is a
    // power of two.
    uint64_t data_start = (32 + fat_sectors + erase_block - 1) & ~(erase_block - 1);
    // A volume whose metadata would fill half of it or more gets no file system.
    if(data_start >= sectors / 2) return false;
    uint64_t clusters = (sectors - data_start) / cluster;
    if(clusters < 16 || clusters > 0x7FFFFFFDu) return false;
    geometry->cluster_sectors = cluster;
    geometry->clusters = clusters;
    uint64_t bytes = uint64_t{cluster} * SECTOR_SIZE;
    // The allocation bitmap takes one bit per cluster, the up-case table has a fixed size, and the
    // root directory takes one cluster.
    geometry->system_clusters =
        div_ceil(div_ceil(clusters, 8), bytes) + div_ceil(EXFAT_UPCASE_TABLE_BYTES, bytes) + 1;
    return true;
}

// Only a partition typed exFAT in the layout has a geometry. Any other type, such as the None that
// mk_partititons writes, reads as no file system.
bool volume_geometry(const SDData* sd, Geometry* geometry) {
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    const ZovaHalSdVolume& volume = layout.volume[sd->unit];
    return volume.fs_type == ZovaHalSdFsTypeExFat && exfat_geometry(volume.sectors, geometry);
}

// ---- File descriptors -------------------------------------------------------------------------

class UniqueFd {
public:
    // Owns at most one descriptor, with -1 meaning none, and closes it on destruction or reset.
    // Copying is deleted, so only a move passes ownership.
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    // Self-assignment keeps the descriptor, because release clears fd_ before reset would close
    // it.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if(fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

UniqueFd open_dir_at(int dir_fd, const char* name) {
    // With O_NOFOLLOW an entry that is a link fails to open instead of being entered.
    return UniqueFd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Names of a folder's entries ("." and ".." left out); false when it cannot be read.
bool list_dir(int dir_fd, std::vector<std::string>* names) {
    // fdopendir gets a fresh descriptor for "." because closedir closes whatever it was given. The
    // caller's dir_fd stays open, and the listing starts from the first entry.
    UniqueFd copy = open_dir_at(dir_fd, ".");
    if(copy.get() < 0) return false;
    DIR* dir = ::fdopendir(copy.get());
    if(!dir) return false;
    // Ownership passes to the DIR only once fdopendir has succeeded; before that, the UniqueFd
    // closes the copy on failure.
    copy.release();
    names->clear();
    while(dirent* entry = ::readdir(dir)) {
        if(strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        names->push_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

// ---- Names and paths --------------------------------------------------------------------------

bool utf8_valid(std::string_view text) {
    // Example: bytes C3 A9 give a lead with length 2, code 0xC3 & 0x1F = 3, then (3<<6)|0x29 =
    // 0xE9 ≥ 0x80, which is accepted. The overlong C0 80 yields 0 < 0x80 and is rejected.
    size_t i = 0;
    while(i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                      : (lead >> 3) == 0x1E ? 4 : 0;
        if(length == 0 || i + length > text.size()) return false;
        // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and
        // 0x07 for 4.
        uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for(size_t k = 1; k < length; k++) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates.
        if(code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A name that a FAT directory entry can carry.
bool name_valid(std::string_view name) {
    if(name.empty() || name.size() > NAME_MAX_BYTES || name == "." || name == "..") return false;
    for(char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Rejects control bytes, DEL and any of the quoted characters. Bytes of 0x80 and above
        // pass here and are judged by utf8_valid.
        if(byte < 0x20 || byte == 0x7F || strchr("\"*:<>?\\|", c) != nullptr) return false;
    }
    // A trailing dot or space is refused.
    if(name.back() == '.' || name.back() == ' ') return false;
    return utf8_valid(name);
}

// Folding is byte by byte with tolower, so in the C locale only ASCII letters match across case
// and multibyte letters must be equal exactly.
bool name_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
}

typedef enum {
    EntryKindNone,   // no such entry
    EntryKindFile,
    EntryKindDir,
    EntryKindOther,  // a symbolic link or a special file: never used, never followed
} EntryKind;

// AT_SYMLINK_NOFOLLOW makes a link report as EntryKindOther even when it points at a file or
// folder.
EntryKind entry_kind(int dir_fd, const char* name, struct stat* info) {
    if(::fstatat(dir_fd, name, info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKindNone;
    if(S_ISREG(info->st_mode)) return EntryKindFile;
    if(S_ISDIR(info->st_mode)) return EntryKindDir;
    return EntryKindOther;
}

// The entry of `dir_fd` whose name matches `name` without regard to case; false if none.
bool find_entry(int dir_fd, std::string_view name, std::string* found) {
    std::vector<std::string> names;
    if(!list_dir(dir_fd, &names)) return false;
    for(const std::string& candidate : names) {
        if(candidate == name) {  // an exact match wins over a case-folded one
            *found = candidate;
            return true;
        }
    }
    // Otherwise the first case-folded match in readdir order wins, and that order is not sorted.
    for(const std::string& candidate : names) {
        if(name_equal(candidate, name)) {
            *found = candidate;
            return true;
        }
    }
    return false;
}

// A path resolved inside its volume: the folder that holds the last component and that
// component as stored (or as given when it does not exist).
struct Resolved {
    // For the root, is_root is set, parent is the root folder itself and name stays empty.
    bool is_root = false;
    UniqueFd parent;
    std::string name;
    EntryKind kind = EntryKindNone;
    struct stat info {};
};

// The card is checked first, so a removed card reads as not ready even while a folder descriptor
// is held.
FRESULT volume_check(const SDData* sd) {
    if(!zova_hal_sd_alive()) return FR_NOT_READY;
    if(sd->root_fd < 0) return FR_NOT_ENABLED;
    return FR_OK;
}

// Splits "N:/a//b" into its components, checking the drive and the names.
FRESULT path_split(const SDData* sd, const char* path, std::vector<std::string_view>* parts) {
    // Example: "1:/a//b/" on volume 1 gives {"a", "b"} because empty components are skipped. "1:"
    // alone gives no parts, which is the root, and a path for drive 0 is an invalid drive here.
    if(!path) return FR_INVALID_PARAMETER;
    std::string_view text(path);
    if(text.size() < 2 || text[1] != ':' || text[0] != sd->path[0]) return FR_INVALID_DRIVE;
    text.remove_prefix(2);
    parts->clear();
    while(!text.empty()) {
        size_t slash = text.find('/');
        std::string_view part = text.substr(0, slash);
        if(!part.empty()) {
            if(!name_valid(part)) return FR_INVALID_NAME;
            parts->push_back(part);
        }
        if(slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    return FR_OK;
}

// Each call starts from a fresh descriptor of the root, so a result never depends on an earlier
// lookup.
FRESULT path_resolve(const SDData* sd, const char* path, Resolved* out) {
    FRESULT result = volume_check(sd);
    if(result != FR_OK) return result;
    std::vector<std::string_view> parts;
    result = path_split(sd, path, &parts);
    if(result != FR_OK) return result;
    UniqueFd dir = open_dir_at(sd->root_fd, ".");
    if(dir.get() < 0) return FR_DISK_ERR;
    if(parts.empty()) {
        out->is_root = true;
        out->parent = std::move(dir);
        out->kind = EntryKindDir;
        return FR_OK;
    }
    // Every component except the last must exist and be a real folder; a link or a file in between
    // gives FR_NO_PATH.
    for(size_t i = 0; i + 1 < parts.size(); i++) {
        std::string stored;
        struct stat info;
        if(!find_entry(dir.get(), parts[i], &stored) ||
           entry_kind(dir.get(), stored.c_str(), &info) != EntryKindDir) {
            return FR_NO_PATH;
        }
        UniqueFd next = open_dir_at(dir.get(), stored.c_str());
        if(next.get() < 0) return FR_NO_PATH;  // replaced by a link meanwhile
        dir = std::move(next);
    }
    std::string stored;
    // A missing last component keeps the caller's spelling, which is the name a create then uses.
    if(find_entry(dir.get(), parts.back(), &stored)) {
        out->name = stored;
        out->kind = entry_kind(dir.get(), stored.c_str(), &out->info);
    } else {
        out->name = std::string(parts.back());
        out->kind = EntryKindNone;
    }
    out->parent = std::move(dir);
    return FR_OK;
}

// ---- Space ------------------------------------------------------------------------------------

// Clusters held by the entries of a folder: a file by its size, a folder by one cluster plus
// its own entries. Links and special files hold none.
uint64_t used_clusters_in(int dir_fd, uint64_t cluster_bytes) {
    std::vector<std::string> names;
    if(!list_dir(dir_fd, &names)) return 0;
    uint64_t clusters = 0;
    for(const std::string& name : names) {
        struct stat info;
        EntryKind kind = entry_kind(dir_fd, name.c_str(), &info);
        if(kind == EntryKindFile) {
            clusters += div_ceil(static_cast<uint64_t>(info.st_size), cluster_bytes);
        } else if(kind == EntryKindDir) {
            UniqueFd child = open_dir_at(dir_fd, name.c_str());
            clusters += 1 + (child.get() >= 0 ? used_clusters_in(child.get(), cluster_bytes) : 0);
        }
    }
    return clusters;
}

void volume_count_used(SDData* sd) {
    Geometry geometry;
    if(sd->root_fd < 0 || !volume_geometry(sd, &geometry)) return;
    sd->used_clusters =
        geometry.system_clusters + used_clusters_in(sd->root_fd, geometry.cluster_bytes());
}

// Clamps to 0 when the cached count has reached or passed the data clusters.
uint64_t volume_free_clusters(const SDData* sd, const Geometry& geometry) {
    return sd->used_clusters >= geometry.clusters ? 0 : geometry.clusters - sd->used_clusters;
}

// ---- Mount and format -------------------------------------------------------------------------

void volume_close(SDData* sd) {
    if(sd->root_fd >= 0) ::close(sd->root_fd);
    sd->root_fd = -1;
}

// The checks come before volume_close, so a failed check keeps an already mounted volume's
// descriptor. Every successful open recounts the used clusters.
FRESULT volume_open(SDData* sd) {
    if(!zova_hal_sd_alive()) return FR_NOT_READY;
    Geometry geometry;
    if(!volume_geometry(sd, &geometry)) return FR_NO_FILESYSTEM;
    volume_close(sd);
    std::string dir = zova_hal_sdmmc_volume_dir(sd->unit);
    sd->root_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if(sd->root_fd < 0) return FR_DISK_ERR;
    volume_count_used(sd);
    return FR_OK;
}

// Removes everything inside the volume's folder (links are removed, never followed).
bool volume_empty(uint8_t unit) {
    std::string dir = zova_hal_sdmmc_volume_dir(unit);
    UniqueFd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if(root.get() < 0) return false;
    std::vector<std::string> names;
    if(!list_dir(root.get(), &names)) return false;
    std::error_code error;
    for(const std::string& name : names) {
        std::filesystem::remove_all(dir + "/" + name, error);
        if(error) return false;
    }
    return true;
}

// Creates an exFAT file system on partition `unit`: the folder emptied, the label cleared.
FRESULT volume_make_fs(uint8_t unit) {
    if(!zova_hal_sd_alive()) return FR_NOT_READY;
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    Geometry geometry;
    if(!exfat_geometry(layout.volume[unit].sectors, &geometry)) return FR_MKFS_ABORTED;
    if(SDData* sd = volumes[unit]) sd->generation++;
    if(!volume_empty(unit)) return FR_DISK_ERR;
    layout.volume[unit].fs_type = ZovaHalSdFsTypeExFat;
    layout.volume[unit].label.clear();
    return zova_hal_sdmmc_set_layout(&layout) ? FR_OK : FR_DISK_ERR;
}

// Labels can only be set on an exFAT-typed partition, so this call must come after volume_make_fs.
FRESULT volume_set_label(uint8_t unit, const char* label) {
    if(!zova_hal_sd_alive()) return FR_NOT_READY;
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    if(layout.volume[unit].fs_type != ZovaHalSdFsTypeExFat) return FR_NO_FILESYSTEM;
    layout.volume[unit].label = label;
    return zova_hal_sdmmc_set_layout(&layout) ? FR_OK : FR_DISK_ERR;
}

// ---- Handles ----------------------------------------------------------------------------------

struct ExtFile {
    // Always opened read-write; mode alone decides whether read and write are allowed.
    int fd;
    uint64_t position;
    uint8_t mode;  // FA_* bits
    uint32_t generation;
};

struct ExtDir {
    int fd;
    uint32_t generation;
    // A snapshot of the folder's names taken at open or rewind; next indexes the following entry
    // to report.
    std::vector<std::string> names;
    size_t next;
};

// Stores both the raw code and its mapping, and returns true only for FSE_OK.
bool file_result(File* file, FRESULT result) {
    file->internal_error_id = result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

template <typename Handle>
Handle* handle_get(void* ctx, File* file) {
    zova_check(file);
    return static_cast<Handle*>(storage_get_storage_file_data(file, static_cast<StorageData*>(ctx)));
}

// The open file of `file`, or the reason it cannot be used.
FRESULT file_get(void* ctx, File* file, ExtFile** out) {
    // The generation is checked before the volume, so a handle from before a format reports an
    // invalid object even while the volume is unmounted.
    SDData* sd = sd_data(ctx);
    ExtFile* handle = handle_get<ExtFile>(ctx, file);
    if(!handle || handle->generation != sd->generation) return FR_INVALID_OBJECT;
    FRESULT result = volume_check(sd);
    if(result != FR_OK) return result;
    *out = handle;
    return FR_OK;
}

bool file_size_of(const ExtFile* handle, uint64_t* size) {
    struct stat info;
    if(::fstat(handle->fd, &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Grows or shrinks the file to `size`, keeping the cluster count of the volume.
FRESULT file_resize(SDData* sd, ExtFile* handle, uint64_t old_size, uint64_t size) {
    Geometry geometry;
    if(!volume_geometry(sd, &geometry)) return FR_NO_FILESYSTEM;
    uint64_t before = div_ceil(old_size, geometry.cluster_bytes());
    uint64_t after = div_ceil(size, geometry.cluster_bytes());
    if(after > before && after - before > volume_free_clusters(sd, geometry)) return FR_DENIED;
    if(::ftruncate(handle->fd, static_cast<off_t>(size)) != 0) return FR_DISK_ERR;
    // When shrinking, after < before, and the unsigned sum (used + after) - before still comes out
    // as used minus the freed clusters.
    sd->used_clusters = sd->used_clusters + after - before;
    return FR_OK;
}

// ---- File operations --------------------------------------------------------------------------

bool ext_file_open(void* ctx, File* file, const char* path, FS_AccessMode access_mode,
                   FS_OpenMode open_mode) {
    SDData* sd = sd_data(ctx);
    uint8_t mode = storage_ext_open_flags(access_mode, open_mode);
    Resolved target;
    FRESULT result = path_resolve(sd, path, &target);
    if(result != FR_OK) return file_result(file, result);
    if(target.is_root) return file_result(file, FR_INVALID_NAME);

    // Any of the three create modes allows a missing file to be made.
    bool creates = (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) != 0;
    bool truncate = false;
    if(target.kind == EntryKindNone) {
        if(!creates) return file_result(file, FR_NO_FILE);
    } else if(target.kind != EntryKindFile) {
        // A folder cannot be opened as a file; a link is never used.
        return file_result(file, creates || target.kind == EntryKindOther ? FR_DENIED : FR_NO_FILE);
    } else if((mode & FA_CREATE_NEW) != 0) {
        return file_result(file, FR_EXIST);
    } else if((mode & FA_CREATE_ALWAYS) != 0) {
        truncate = true;
    }

    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    if(target.kind == EntryKindNone) flags |= O_CREAT | O_EXCL;
    UniqueFd fd(::openat(target.parent.get(), target.name.c_str(), flags, 0644));
    // ELOOP comes from O_NOFOLLOW when the name is a link, and EEXIST from O_EXCL when a file
    // appeared after resolving. Both map to denied.
    if(fd.get() < 0) return file_result(file, errno == ELOOP || errno == EEXIST ? FR_DENIED : FR_DISK_ERR);

    ExtFile* handle = static_cast<ExtFile*>(zova_malloc(sizeof(ExtFile)));
    handle->fd = fd.release();
    handle->mode = mode;
    handle->generation = sd->generation;
    uint64_t size = 0;
    // If fstat fails, size stays 0 and neither truncation nor append moves anything.
    file_size_of(handle, &size);
    if(truncate && size > 0) {
        // Truncation goes through file_resize so the freed clusters return to the volume's count.
        file_resize(sd, handle, size, 0);
        size = 0;
    }
    // Append needs every bit of FA_OPEN_APPEND set and then starts at the end; every other mode
    // starts at 0.
    handle->position = (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND ? size : 0;
    file->file_id = reinterpret_cast<uintptr_t>(handle);
    storage_set_storage_file_data(file, handle, static_cast<StorageData*>(ctx));
    return file_result(file, FR_OK);
}

bool ext_file_close(void* ctx, File* file) {
    // No generation check here, so a handle gone stale after a format can still be closed and
    // freed.
    ExtFile* handle = handle_get<ExtFile>(ctx, file);
    if(!handle) return file_result(file, FR_INVALID_OBJECT);
    ::close(handle->fd);
    zova_free(handle);
    storage_set_storage_file_data(file, nullptr, static_cast<StorageData*>(ctx));
    return file_result(file, FR_OK);
}

uint16_t ext_file_read(void* ctx, File* file, void* buff, uint16_t bytes_to_read) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    if(result == FR_OK && (handle->mode & FA_READ) == 0) result = FR_DENIED;
    if(result != FR_OK) {
        file_result(file, result);
        return 0;
    }
    size_t done = 0;
    // Short reads are continued and EINTR is retried. A read of 0 bytes means the end of the file,
    // so fewer bytes than requested is not an error.
    while(done < bytes_to_read) {
        ssize_t got = ::pread(handle->fd, static_cast<char*>(buff) + done, bytes_to_read - done,
                              static_cast<off_t>(handle->position + done));
        if(got < 0 && errno == EINTR) continue;
        if(got < 0) {
            result = FR_DISK_ERR;
            break;
        }
        if(got == 0) break;
        done += static_cast<size_t>(got);
    }
    // The position advances by what was read even when a later read failed.
    handle->position += done;
    file_result(file, result);
    return static_cast<uint16_t>(done);
}

uint16_t ext_file_write(void* ctx, File* file, const void* buff, uint16_t bytes_to_write) {
    SDData* sd = sd_data(ctx);
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    if(result == FR_OK && (handle->mode & FA_WRITE) == 0) result = FR_DENIED;
    Geometry geometry;
    if(result == FR_OK && !volume_geometry(sd, &geometry)) result = FR_NO_FILESYSTEM;
    uint64_t size = 0;
    if(result == FR_OK && !file_size_of(handle, &size)) result = FR_DISK_ERR;
    if(result != FR_OK) {
        file_result(file, result);
        return 0;
    }

    // A full volume takes what fits in the clusters the file has and the free ones.
    size_t length = bytes_to_write;
    uint64_t end = handle->position + length;
    uint64_t held = div_ceil(size, geometry.cluster_bytes());
    // Example with 4096-byte clusters, a 4096-byte file, no free clusters and position 4000:
    // writing 500 bytes needs a second cluster. The limit becomes 4096, so 96 bytes are written
    // and the result is denied.
    if(end > size && div_ceil(end, geometry.cluster_bytes()) - held > volume_free_clusters(sd, geometry)) {
        uint64_t limit = (held + volume_free_clusters(sd, geometry)) * geometry.cluster_bytes();
        length = limit > handle->position ? static_cast<size_t>(std::min<uint64_t>(limit - handle->position, length)) : 0;
        result = FR_DENIED;
    }

    size_t done = 0;
    while(done < length) {
        ssize_t put = ::pwrite(handle->fd, static_cast<const char*>(buff) + done, length - done,
                               static_cast<off_t>(handle->position + done));
        if(put < 0 && errno == EINTR) continue;
        if(put <= 0) {
            result = FR_DISK_ERR;
            break;
        }
        done += static_cast<size_t>(put);
    }
    handle->position += done;
    // Only growth past the old size adds clusters, counted against the clusters the file held
    // before.
    if(handle->position > size) {
        sd->used_clusters += div_ceil(handle->position, geometry.cluster_bytes()) - held;
    }
    file_result(file, result);
    return static_cast<uint16_t>(done);
}

// offset is unsigned, so a relative seek only moves forward. Example: size 100, position 80,
// offset 50 in read-only mode lands at 100. With FA_WRITE the file grows to 130 bytes.
bool ext_file_seek(void* ctx, File* file, uint32_t offset, bool from_start) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    uint64_t size = 0;
    if(result == FR_OK && !file_size_of(handle, &size)) result = FR_DISK_ERR;
    if(result != FR_OK) return file_result(file, result);
    uint64_t target = from_start ? offset : handle->position + offset;
    if(target > size) {
        if((handle->mode & FA_WRITE) != 0) {
            // A file open for writing grows to the new position.
            result = file_resize(sd_data(ctx), handle, size, target);
            if(result != FR_OK) return file_result(file, result);
        } else {
            target = size;
        }
    }
    handle->position = target;
    return file_result(file, FR_OK);
}

uint64_t ext_file_tell(void* ctx, File* file) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    file_result(file, result);
    return result == FR_OK ? handle->position : 0;
}

// Only shrinks to the current position; a position at or past the end leaves the file as it is.
bool ext_file_truncate(void* ctx, File* file) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    if(result == FR_OK && (handle->mode & FA_WRITE) == 0) result = FR_DENIED;
    uint64_t size = 0;
    if(result == FR_OK && !file_size_of(handle, &size)) result = FR_DISK_ERR;
    if(result == FR_OK && handle->position < size) {
        result = file_resize(sd_data(ctx), handle, size, handle->position);
    }
    return file_result(file, result);
}

uint64_t ext_file_size(void* ctx, File* file) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    uint64_t size = 0;
    if(result == FR_OK && !file_size_of(handle, &size)) result = FR_DISK_ERR;
    file_result(file, result);
    return size;
}

// Writes go straight to the descriptor through pwrite, so syncing only confirms the handle is
// still usable.
bool ext_file_sync(void* ctx, File* file) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    return file_result(file, result);
}

bool ext_file_eof(void* ctx, File* file) {
    ExtFile* handle = nullptr;
    FRESULT result = file_get(ctx, file, &handle);
    uint64_t size = 0;
    if(result == FR_OK && !file_size_of(handle, &size)) result = FR_DISK_ERR;
    file_result(file, result);
    // True only when the position equals the size; a failed check reads as not at the end.
    return result == FR_OK && handle->position == size;
}

// ---- Directory operations ---------------------------------------------------------------------

bool ext_dir_open(void* ctx, File* file, const char* path) {
    SDData* sd = sd_data(ctx);
    Resolved target;
    FRESULT result = path_resolve(sd, path, &target);
    if(result != FR_OK) return file_result(file, result);
    // The root reuses the descriptor path_resolve opened. A file or a missing entry gives an empty
    // UniqueFd and therefore FR_NO_PATH.
    UniqueFd fd = target.is_root ? std::move(target.parent)
                                 : target.kind == EntryKindDir
                                       ? open_dir_at(target.parent.get(), target.name.c_str())
                                       : UniqueFd();
    if(fd.get() < 0) return file_result(file, FR_NO_PATH);
    // Placement new is needed because ExtDir holds a vector. Every free of it is preceded by an
    // explicit destructor call.
    ExtDir* handle = new(zova_malloc(sizeof(ExtDir))) ExtDir{fd.get(), sd->generation, {}, 0};
    // If listing fails, fd still owns the descriptor and closes it on return.
    if(!list_dir(fd.get(), &handle->names)) {
        handle->~ExtDir();
        zova_free(handle);
        return file_result(file, FR_DISK_ERR);
    }
    // Ownership moves to the handle only once the handle exists and the listing succeeded.
    fd.release();
    file->file_id = reinterpret_cast<uintptr_t>(handle);
    storage_set_storage_file_data(file, handle, static_cast<StorageData*>(ctx));
    return file_result(file, FR_OK);
}

bool ext_dir_close(void* ctx, File* file) {
    ExtDir* handle = handle_get<ExtDir>(ctx, file);
    if(!handle) return file_result(file, FR_INVALID_OBJECT);
    ::close(handle->fd);
    handle->~ExtDir();
    zova_free(handle);
    storage_set_storage_file_data(file, nullptr, static_cast<StorageData*>(ctx));
    return file_result(file, FR_OK);
}

FRESULT dir_get(void* ctx, File* file, ExtDir** out) {
    SDData* sd = sd_data(ctx);
    ExtDir* handle = handle_get<ExtDir>(ctx, file);
    if(!handle || handle->generation != sd->generation) return FR_INVALID_OBJECT;
    FRESULT result = volume_check(sd);
    if(result == FR_OK) *out = handle;
    return result;
}

bool ext_dir_read(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    ExtDir* handle = nullptr;
    FRESULT result = dir_get(ctx, file, &handle);
    if(result != FR_OK) return file_result(file, result);
    // Entries removed since the listing and links are passed over.
    while(handle->next < handle->names.size()) {
        const std::string& entry = handle->names[handle->next++];
        struct stat info;
        EntryKind kind = entry_kind(handle->fd, entry.c_str(), &info);
        // Entries that vanished since the snapshot, and links, are skipped silently.
        if(kind != EntryKindFile && kind != EntryKindDir) continue;
        if(fileinfo) {
            fileinfo->flags = kind == EntryKindDir ? FSF_DIRECTORY : 0;
            fileinfo->size = kind == EntryKindFile ? static_cast<uint64_t>(info.st_size) : 0;
        }
        // Longer names are cut to name_length - 1 bytes; for example, "report.txt" with a length
        // of 5 gives "repo".
        if(name && name_length > 0) snprintf(name, name_length, "%s", entry.c_str());
        return file_result(file, FR_OK);
    }
    file_result(file, FR_OK);
    // The end of the listing is reported as not-exist with false, while internal_error_id stays
    // FR_OK.
    file->error_id = FSE_NOT_EXIST;
    return false;
}

bool ext_dir_rewind(void* ctx, File* file) {
    ExtDir* handle = nullptr;
    FRESULT result = dir_get(ctx, file, &handle);
    // Rewinding takes a new snapshot, so entries created since the open appear.
    if(result == FR_OK && !list_dir(handle->fd, &handle->names)) result = FR_DISK_ERR;
    if(result == FR_OK) handle->next = 0;
    return file_result(file, result);
}

// ---- Common operations ------------------------------------------------------------------------

FS_Error ext_common_stat(void* ctx, const char* path, FileInfo* fileinfo) {
    Resolved target;
    FRESULT result = path_resolve(sd_data(ctx), path, &target);
    // The root is not a stat target, and links and special files read as missing.
    if(result == FR_OK && target.is_root) result = FR_INVALID_NAME;
    if(result == FR_OK && target.kind != EntryKindFile && target.kind != EntryKindDir) result = FR_NO_FILE;
    if(result == FR_OK && fileinfo) {
        fileinfo->flags = target.kind == EntryKindDir ? FSF_DIRECTORY : 0;
        fileinfo->size = target.kind == EntryKindFile ? static_cast<uint64_t>(target.info.st_size) : 0;
    }
    return storage_ext_parse_error(result);
}

FS_Error ext_common_remove(void* ctx, const char* path) {
    SDData* sd = sd_data(ctx);
    Resolved target;
    FRESULT result = path_resolve(sd, path, &target);
    if(result != FR_OK) return storage_ext_parse_error(result);
    if(target.is_root) return storage_ext_parse_error(FR_INVALID_NAME);
    Geometry geometry;
    if(!volume_geometry(sd, &geometry)) return storage_ext_parse_error(FR_NO_FILESYSTEM);
    uint64_t clusters = 0;
    int flags = 0;
    if(target.kind == EntryKindNone) {
        return storage_ext_parse_error(FR_NO_FILE);
    } else if(target.kind == EntryKindOther) {
        return storage_ext_parse_error(FR_DENIED);
    } else if(target.kind == EntryKindDir) {
        UniqueFd dir = open_dir_at(target.parent.get(), target.name.c_str());
        std::vector<std::string> names;
        if(dir.get() < 0 || !list_dir(dir.get(), &names)) return storage_ext_parse_error(FR_DISK_ERR);
        // A folder is removed only when it is empty. It frees one cluster, matching what
        // used_clusters_in counts for it.
        if(!names.empty()) return storage_ext_parse_error(FR_DENIED);  // not empty
        clusters = 1;
        flags = AT_REMOVEDIR;
    } else {
        clusters = div_ceil(static_cast<uint64_t>(target.info.st_size), geometry.cluster_bytes());
    }
    if(::unlinkat(target.parent.get(), target.name.c_str(), flags) != 0) {
        return storage_ext_parse_error(FR_DENIED);
    }
    // Clamped so the cached count never wraps below zero.
    sd->used_clusters -= std::min(clusters, sd->used_clusters);
    return FSE_OK;
}

FS_Error ext_common_mkdir(void* ctx, const char* path) {
    SDData* sd = sd_data(ctx);
    Resolved target;
    FRESULT result = path_resolve(sd, path, &target);
    Geometry geometry;
    if(result == FR_OK && target.is_root) result = FR_INVALID_NAME;
    if(result == FR_OK && target.kind != EntryKindNone) result = FR_EXIST;
    if(result == FR_OK && !volume_geometry(sd, &geometry)) result = FR_NO_FILESYSTEM;
    // A new folder needs one free cluster, which is added to the count once mkdirat succeeds.
    if(result == FR_OK && volume_free_clusters(sd, geometry) == 0) result = FR_DENIED;
    if(result == FR_OK && ::mkdirat(target.parent.get(), target.name.c_str(), 0755) != 0) {
        result = errno == EEXIST ? FR_EXIST : FR_DENIED;
    }
    if(result == FR_OK) sd->used_clusters++;
    return storage_ext_parse_error(result);
}

FS_Error ext_common_fs_info(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space) {
    SDData* sd = sd_data(ctx);
    std::vector<std::string_view> parts;
    FRESULT result = volume_check(sd);
    // The path only has to name this drive with valid components; which folder it names does not
    // affect the result.
    if(result == FR_OK) result = path_split(sd, fs_path, &parts);
    Geometry geometry;
    if(result == FR_OK && !volume_geometry(sd, &geometry)) result = FR_NO_FILESYSTEM;
    if(result != FR_OK) return storage_ext_parse_error(result);
    // Recounting walks the whole volume tree on every call.
    volume_count_used(sd);
    if(total_space) *total_space = geometry.clusters * geometry.cluster_bytes();
    if(free_space) *free_space = volume_free_clusters(sd, geometry) * geometry.cluster_bytes();
    return FSE_OK;
}

bool ext_common_equivalent_path(const char* path1, const char* path2) {
    zova_check(path1 && path2);
    // Whole paths are compared case-insensitively with no normalising: "0:/A/b" equals "0:/a/B",
    // but "0:/a" differs from "0:/a/".
    return name_equal(path1, path2);
}

// ---- Volume operations ------------------------------------------------------------------------

FS_Error ext_storage_format(StorageData* storage) {
    // The status steps from not accessible, through no FS and not mounted, to OK. A failure leaves
    // it at the last step reached, with the volume closed.
    SDData* sd = sd_data(storage);
    storage->status = StorageStatusNotAccessible;
    volume_close(sd);
    FRESULT result = volume_make_fs(sd->unit);
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNoFS;
    // The label goes on the volume just formatted.
    result = volume_set_label(sd->unit, STORAGE_EXT_LABEL);
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNotMounted;
    result = volume_open(sd);
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusOK;
    return FSE_OK;
}

// Fields stay zero from the memset when the volume check fails, and the card fields stay zero when
// the card info call fails.
FS_Error ext_storage_info(StorageData* storage, SDInfo* info) {
    zova_check(info);
    SDData* sd = sd_data(storage);
    memset(info, 0, sizeof(SDInfo));
    FRESULT result = volume_check(sd);
    Geometry geometry;
    if(result == FR_OK && !volume_geometry(sd, &geometry)) result = FR_NO_FILESYSTEM;
    if(result != FR_OK) return storage_ext_parse_error(result);
    ZovaHalSdLayout layout = zova_hal_sdmmc_get_layout();
    snprintf(info->label, sizeof(info->label), "%s", layout.volume[sd->unit].label.c_str());
    volume_count_used(sd);
    uint64_t free_clusters = volume_free_clusters(sd, geometry);
    info->fs_type = FST_EXFAT;
    info->kb_total = static_cast<uint32_t>(geometry.clusters * geometry.cluster_sectors / 1024 * SECTOR_SIZE);
    info->kb_free = static_cast<uint32_t>(free_clusters * geometry.cluster_sectors / 1024 * SECTOR_SIZE);
    info->cluster_size = static_cast<uint16_t>(geometry.cluster_sectors);
    info->sector_size = SECTOR_SIZE;
    ZovaHalSdInfo card;
    if(zova_hal_sdmmc_get_card_info(&card)) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
        memcpy(info->product_name, card.product_name, sizeof(info->product_name));
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }
    return FSE_OK;
}

}  // namespace

// The callback table installed on each StorageData by storage_ext_init; the mount, unmount and
// prefix entries are defined further down.
const FS_Api storage_ext_api = {
    .file =
        {
            .open = ext_file_open,
            .close = ext_file_close,
            .read = ext_file_read,
            .write = ext_file_write,
            .seek = ext_file_seek,
            .tell = ext_file_tell,
            .truncate = ext_file_truncate,
            .size = ext_file_size,
            .sync = ext_file_sync,
            .eof = ext_file_eof,
        },
    .dir =
        {
            .open = ext_dir_open,
            .close = ext_dir_close,
            .read = ext_dir_read,
            .rewind = ext_dir_rewind,
        },
    .common =
        {
            .stat = ext_common_stat,
            .remove = ext_common_remove,
            .mkdir = ext_common_mkdir,
            .fs_info = ext_common_fs_info,
            .equivalent_path = ext_common_equivalent_path,
        },
    .storage =
        {
            .mount = storage_ext_mount,
            .unmount = storage_ext_unmount,
            .format = ext_storage_format,
            .info = ext_storage_info,
            .prefix = storage_ext_prefix,
        },
};

// Registering in volumes lets mk_partititons and volume_make_fs reach this volume. The HAL is
// initialised on every call.
void storage_ext_init(StorageData* storage, uint8_t logical_unit) {
    zova_check(storage && logical_unit < ZOVA_HAL_SDMMC_PARTITIONS);
    SDData* sd = static_cast<SDData*>(zova_malloc(sizeof(SDData)));
    sd->unit = logical_unit;
    snprintf(sd->path, sizeof(sd->path), "%u:/", logical_unit);
    sd->root_fd = -1;
    storage->data = sd;
    storage->fs_api = &storage_ext_api;
    volumes[logical_unit] = sd;
    zova_hal_sdmmc_init();
}

// The slot is cleared only if it still points at this volume's state.
void storage_ext_deinit(StorageData* storage) {
    SDData* sd = sd_data(storage);
    volume_close(sd);
    if(volumes[sd->unit] == sd) volumes[sd->unit] = nullptr;
    zova_free(sd);
    storage->data = nullptr;
    storage->fs_api = nullptr;
}

int storage_ext_init_bsp(void) {
    return zova_hal_sdmmc_init_card() ? 0 : -1;
}

FS_Error storage_ext_mount(StorageData* storage) {
    FRESULT result = volume_open(sd_data(storage));
    if(result == FR_OK) storage->status = StorageStatusOK;
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_unmount(StorageData* storage) {
    volume_close(sd_data(storage));
    storage->status = StorageStatusNotReady;
    return FSE_OK;
}

// Closes every registered volume and remembers which ones were mounted. It then writes a
// two-partition layout, formats each partition and remounts the volumes that were mounted. A
// failure at any step returns with every volume still closed.
FS_Error storage_ext_mk_partititons(void) {
    if(!zova_hal_sd_alive()) {
        ZOVA_LOG_E(TAG, "disk_ioctl failed: %d", DISK_RESULT_NOT_READY);
        return FSE_INTERNAL;
    }
    ZovaHalSdInfo card;
    zova_hal_sdmmc_get_card_info(&card);
    uint64_t total = card.logical_block_count;

    bool mounted[ZOVA_HAL_SDMMC_PARTITIONS] = {};
    for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
        if(volumes[unit]) {
            mounted[unit] = volumes[unit]->root_fd >= 0;
            volume_close(volumes[unit]);
        }
    }

    FRESULT result = FR_OK;
    // The card must hold more sectors than the backup partition takes.
    if(total <= ZOVA_HAL_SDMMC_BACKUP_SECTORS) {
        result = FR_INVALID_PARAMETER;
    } else {
        ZovaHalSdLayout layout;
        // Partition 0 holds the first ZOVA_HAL_SDMMC_BACKUP_SECTORS sectors and partition 1 the
        // rest. Both are written untyped and unlabelled until volume_make_fs runs.
        layout.volume[0] = {0, ZOVA_HAL_SDMMC_BACKUP_SECTORS, ZovaHalSdFsTypeNone, ""};
        layout.volume[1] = {ZOVA_HAL_SDMMC_BACKUP_SECTORS, total - ZOVA_HAL_SDMMC_BACKUP_SECTORS,
                            ZovaHalSdFsTypeNone, ""};
        if(!zova_hal_sdmmc_set_layout(&layout)) result = FR_DISK_ERR;
    }
    if(result != FR_OK) {
        ZOVA_LOG_E(TAG, "f_fdisk failed: %d", result);
        return storage_ext_parse_error(result);
    }
    for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
        // Formatting also bumps each registered volume's generation, so every handle open before
        // is stale.
        result = volume_make_fs(unit);
        if(result != FR_OK) {
            ZOVA_LOG_E(TAG, "f_mkfs \"%u:/\" failed: %d", unit, result);
            return storage_ext_parse_error(result);
        }
    }
    // Volumes that were mounted come back on the new file systems, as the library remounts on
    // the next access.
    for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
        if(mounted[unit]) volume_open(volumes[unit]);
    }
    return FSE_OK;
}

const char* storage_ext_prefix(StorageData* storage) {
    return sd_data(storage)->path;
}

// Missing files, missing paths and a missing file system all become FSE_NOT_EXIST, and codes not
// listed become FSE_INTERNAL.
FS_Error storage_ext_parse_error(FRESULT result) {
    switch(result) {
    case FR_OK:
        return FSE_OK;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_DENIED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    default:
        return FSE_INTERNAL;
    }
}

uint8_t storage_ext_open_flags(FS_AccessMode access_mode, FS_OpenMode open_mode) {
    uint8_t mode = 0;
    if(access_mode & FSAM_READ) mode |= FA_READ;
    if(access_mode & FSAM_WRITE) mode |= FA_WRITE;
    // Append takes precedence over open-always, while the two create flags are added independently
    // of both.
    if(open_mode & FSOM_OPEN_APPEND) {
        mode |= FA_OPEN_APPEND;
    } else if(open_mode & FSOM_OPEN_ALWAYS) {
        mode |= FA_OPEN_ALWAYS;
    }
    if(open_mode & FSOM_CREATE_NEW) mode |= FA_CREATE_NEW;
    if(open_mode & FSOM_CREATE_ALWAYS) mode |= FA_CREATE_ALWAYS;
    return mode;
}
