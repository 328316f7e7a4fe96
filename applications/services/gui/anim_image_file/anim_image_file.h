// Frame animation files (".anim"): a 28-byte header of seven little-endian uint32 values, then
// the frames back to back, each width * height pixels of bytes_per_pixel bytes (3: RGB888 in
// blue, green, red order; 1: L8), rows top to bottom without padding.
//
// The reader opens a file through the renderer's file layer, checks its header and streams
// frames one by one into a caller's buffer. Every problem is logged at error level under the
// tag "AnimImage"; a failing file logs once and stays quiet until it is opened again.
#pragma once

#include <cstdint>

#define ANIM_IMAGE_FILE_MAGIC 105u
#define ANIM_IMAGE_FILE_HEADER_SIZE 28u
#define ANIM_IMAGE_FILE_MAX_FPS 100u
// Largest width or height accepted.
#define ANIM_IMAGE_FILE_MAX_SIDE 4096u

typedef struct {
    uint32_t magic;           // ANIM_IMAGE_FILE_MAGIC
    uint32_t format_version;  // 0
    uint32_t fps;             // 0..100
    uint32_t bytes_per_pixel; // 3 (RGB888) or 1 (L8)
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
} AnimImageFileHeader;

typedef struct AnimImageFile AnimImageFile;

// A reader with no file.
AnimImageFile* anim_image_file_alloc(void);
// Closes the file, if open, and frees the reader.
void anim_image_file_free(AnimImageFile* file);

// Forgets the previous file, copies `path`, opens it and checks its header. False (file closed,
// the reason logged) for a missing file, a short header or a bad or inconsistent header.
bool anim_image_file_open(AnimImageFile* file, const char* path);
// Opens the last path again (for instance after anim_image_file_close), checking the header
// again. False when no path was given yet or the file no longer passes.
bool anim_image_file_reopen(AnimImageFile* file);
// Closes the file; the path and the header stay.
void anim_image_file_close(AnimImageFile* file);
bool anim_image_file_is_open(const AnimImageFile* file);

// The header of the last successful open (zeroed before any).
const AnimImageFileHeader* anim_image_file_get_header(const AnimImageFile* file);
// width * height * bytes_per_pixel of the last successful open.
uint32_t anim_image_file_get_frame_size(const AnimImageFile* file);
// Playback period: 1000 / fps ms (integer division), 0 when fps is 0.
uint32_t anim_image_file_get_period_ms(const AnimImageFile* file);

// Positions the file at frame `index` (28 + index * frame size). On failure (file closed, index
// past the last frame, seek error) logs "Failed to seek file <path>" and closes the file.
bool anim_image_file_seek_frame(AnimImageFile* file, uint32_t index);
// Reads the next frame (frame size bytes) into `buffer`. A short read logs "Failed to read a
// frame from file" and closes the file.
bool anim_image_file_read_frame(AnimImageFile* file, uint8_t* buffer);
