/*
 * Reads ".anim" frame files through the renderer's file layer: open copies the path and hands off
 * to reopen, which reads the 28-byte header, checks it against the file's length and caches it
 * with the frame size. Seek and read then work on the open handle, one frame at a time. The reader
 * keeps the handle, its open state, the cached header and a failed flag. Any seek or read failure
 * goes through one helper, which closes the file and logs only the first failure until reopen
 * clears the flag. Close keeps the path, so reopen can start again from the same file.
 */
#include "services/gui/anim_image_file/anim_image_file.h"

#include <cstring>

#include "gfx/fs/lv_fs.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"

#define TAG "AnimImage"

static_assert(sizeof(AnimImageFileHeader) == ANIM_IMAGE_FILE_HEADER_SIZE);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header is read in place");

// Free heap that a frame buffer must leave to the rest of the system.
static constexpr uint64_t ANIM_IMAGE_FILE_HEAP_RESERVE = 16 * 1024;

// The state of one reader. path is owned by the reader and replaced on each open. is_open says
// whether fs is a live handle. header and frame_size keep the last accepted header's values.
struct AnimImageFile {
    char* path;  // firmware heap, null before the first open
    lv_fs_file_t fs;
    bool is_open;
    bool failed;  // a read or seek failed and was logged; quiet until opened again
    AnimImageFileHeader header;
    uint32_t frame_size;
};

AnimImageFile* anim_image_file_alloc(void) {
    return static_cast<AnimImageFile*>(zova_malloc(sizeof(AnimImageFile)));
}

void anim_image_file_free(AnimImageFile* file) {
    zova_check(file);
    anim_image_file_close(file);
    zova_free(file->path);
    zova_free(file);
}

void anim_image_file_close(AnimImageFile* file) {
    zova_check(file);
    if(file->is_open) lv_fs_close(&file->fs);
    file->is_open = false;
}

bool anim_image_file_is_open(const AnimImageFile* file) {
    zova_check(file);
    return file->is_open;
}

// Checks a header against the file's size, in the order the log lines document, plus the
// checks that keep a bad file from reaching the player: no frames, no pixels, sides beyond the
// limit, a frame larger than the heap can hold. Sizes are computed in 64 bits, so no crafted
// header can wrap them. Logs the first failure.
static bool anim_image_file_check(const AnimImageFileHeader& h, uint32_t file_size) {
    if(h.magic != ANIM_IMAGE_FILE_MAGIC) {
        ZOVA_LOG_E(TAG, "Invalid magic num: %ld", (long)h.magic);
        return false;
    }
    if(h.format_version != 0) {
        ZOVA_LOG_E(TAG, "Invalid  format version: %ld", (long)h.format_version);
        return false;
    }
    if(h.fps > ANIM_IMAGE_FILE_MAX_FPS) {
        ZOVA_LOG_E(TAG, "Unsupported fps: %ld. Must be less than %d", (long)h.fps,
                   (int)ANIM_IMAGE_FILE_MAX_FPS);
        return false;
    }
    if(h.bytes_per_pixel != 3 && h.bytes_per_pixel != 1) {
        ZOVA_LOG_E(TAG, "Unsupported bytes per pixel: %lu. Must be 3 (RGB888) or 1 (L8)",
                   (unsigned long)h.bytes_per_pixel);
        return false;
    }
    if(h.frame_count == 0 || h.width == 0 || h.height == 0) {
        ZOVA_LOG_E(TAG, "Empty animation: Frames: %lu, Width: %lu, Height: %lu",
                   (unsigned long)h.frame_count, (unsigned long)h.width, (unsigned long)h.height);
        return false;
    }
    if(h.width > ANIM_IMAGE_FILE_MAX_SIDE || h.height > ANIM_IMAGE_FILE_MAX_SIDE) {
        ZOVA_LOG_E(TAG, "Unsupported size: %lux%lu. Must be at most %ux%u", (unsigned long)h.width,
                   (unsigned long)h.height, ANIM_IMAGE_FILE_MAX_SIDE, ANIM_IMAGE_FILE_MAX_SIDE);
        return false;
    }
    // Worked in 64 bits: a 4096 x 4096 L8 file with 256 frames expects 28 + 4096 * 4096 * 256 =
    // 4294967324 bytes, which never equals a 32-bit length. In 32 bits it would wrap to 28.
    uint64_t frame_size = uint64_t{h.width} * h.height * h.bytes_per_pixel;
    uint64_t expected = ANIM_IMAGE_FILE_HEADER_SIZE + frame_size * h.frame_count;
    if(expected != file_size) {
        ZOVA_LOG_E(TAG, "Frames: %ld, BPP: %ld, Width: %ld, Height: %ld", (long)h.frame_count,
                   (long)h.bytes_per_pixel, (long)h.width, (long)h.height);
        ZOVA_LOG_E(TAG, "Incorrect file size: %zu. Expected size: %zu", (size_t)file_size,
                   (size_t)expected);
        return false;
    }
    // The largest free block must hold a whole frame plus the 16 KiB reserve. For example, a 2048
    // x 1024 RGB888 frame of 6291456 bytes needs a block of at least 6307840 bytes.
    if(frame_size + ANIM_IMAGE_FILE_HEAP_RESERVE > memmgr_heap_get_max_free_block()) {
        ZOVA_LOG_E(TAG, "No memory for a frame of %lu bytes", (unsigned long)frame_size);
        return false;
    }
    return true;
}

bool anim_image_file_reopen(AnimImageFile* file) {
    zova_check(file);
    anim_image_file_close(file);
    // Clearing the flag here is what re-arms the one-time failure log, since open also passes
    // through this function.
    file->failed = false;
    if(!file->path) return false;

    if(lv_fs_open(&file->fs, file->path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        ZOVA_LOG_E(TAG, "Failed to open file %s", file->path);
        return false;
    }
    file->is_open = true;

    // The header is read into a local copy and kept only if it passes the checks, so a failed
    // reopen leaves the previous header and frame size in place.
    AnimImageFileHeader header;
    uint32_t read = 0;
    if(lv_fs_read(&file->fs, &header, sizeof(header), &read) != LV_FS_RES_OK ||
       read != sizeof(header)) {
        ZOVA_LOG_E(TAG, "Failed to read file header");
        anim_image_file_close(file);
        return false;
    }
    uint32_t file_size = 0;
    if(lv_fs_get_size(&file->fs, &file_size) != LV_FS_RES_OK ||
       !anim_image_file_check(header, file_size)) {
        ZOVA_LOG_E(TAG, "Corrupt or invalid file");
        anim_image_file_close(file);
        return false;
    }
    file->header = header;
    // Cannot overflow: the check above proved frame_size * frame_count + 28 equals a 32-bit file
    // length.
    file->frame_size = header.width * header.height * header.bytes_per_pixel;
    return true;
}

bool anim_image_file_open(AnimImageFile* file, const char* path) {
    zova_check(file && path);
    anim_image_file_close(file);
    zova_free(file->path);
    file->path = zova_strdup(path);
    file->header = AnimImageFileHeader{};
    file->frame_size = 0;
    return anim_image_file_reopen(file);
}

const AnimImageFileHeader* anim_image_file_get_header(const AnimImageFile* file) {
    zova_check(file);
    return &file->header;
}

uint32_t anim_image_file_get_frame_size(const AnimImageFile* file) {
    zova_check(file);
    return file->frame_size;
}

uint32_t anim_image_file_get_period_ms(const AnimImageFile* file) {
    zova_check(file);
    return file->header.fps ? 1000 / file->header.fps : 0;
}

// Closes the file after a failure and logs it, once until the next open.
static bool anim_image_file_fail(AnimImageFile* file, bool seek) {
    anim_image_file_close(file);
    if(!file->failed) {
        if(seek) {
            ZOVA_LOG_E(TAG, "Failed to seek file %s", file->path ? file->path : "");
        } else {
            ZOVA_LOG_E(TAG, "Failed to read a frame from file");
        }
    }
    file->failed = true;
    return false;
}

bool anim_image_file_seek_frame(AnimImageFile* file, uint32_t index) {
    zova_check(file);
    // A closed file or an index at or past frame_count fails without seeking. For example, in a
    // three-frame file, index 3 fails.
    if(!file->is_open || index >= file->header.frame_count) return anim_image_file_fail(file, true);
    // Fits in 32 bits: the whole file's size was checked against its 32-bit length.
    uint32_t offset = ANIM_IMAGE_FILE_HEADER_SIZE + index * file->frame_size;
    uint32_t pos = 0;
    // Seek, then tell, to confirm the position really is the frame's start. For example, index 1
    // of a 2 x 2 L8 file gives offset 28 + 1 * 4 = 32.
    if(lv_fs_seek(&file->fs, offset, LV_FS_SEEK_SET) != LV_FS_RES_OK ||
       lv_fs_tell(&file->fs, &pos) != LV_FS_RES_OK || pos != offset) {
        return anim_image_file_fail(file, true);
    }
    return true;
}

bool anim_image_file_read_frame(AnimImageFile* file, uint8_t* buffer) {
    zova_check(file && buffer);
    uint32_t read = 0;
    // Reads from wherever the last seek or read left off, so after seeking to frame 1 two reads
    // return frames 1 and 2. A read past the last frame comes back short and counts as a failure.
    if(!file->is_open || lv_fs_read(&file->fs, buffer, file->frame_size, &read) != LV_FS_RES_OK ||
       read != file->frame_size) {
        return anim_image_file_fail(file, false);
    }
    return true;
}
