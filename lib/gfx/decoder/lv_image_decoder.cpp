/*
 * Turns an image source into a lv_image_decoded_t along one of three paths: an in-memory
 * descriptor is checked and used in place, a .bin file is read as a raw header then pixel bytes,
 * and a .png file is decoded with libspng to RGB888 or ARGB8888. Both public entry points classify
 * the source by its first byte; file paths are dispatched by extension and read through an FsFile
 * that closes itself. Failures go through decoder_log and leave the caller's record cleared. Only
 * file paths allocate, recording the buffer in owned for lv_image_decoder_close to free.
 */
#include "gfx/decoder/lv_image_decoder.h"

#include <spng.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/fs/lv_fs.h"
#include "gfx/misc/lv_log.h"
#include "zova/core/memmgr/memmgr.h"

// The header is read straight from file bytes into lv_image_header_t, so its multi-byte fields are
// taken as little-endian, as stored.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image headers are read in place");

namespace {

// Free heap that decoding always leaves to the rest of the system.
constexpr uint64_t HEAP_RESERVE = 16 * 1024;

void decoder_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Decoder failures go through the renderer's log hook as warnings.
void decoder_log(const char* format, ...) {
    // Messages longer than 255 characters are cut by vsnprintf, which always NUL-terminates the
    // buffer.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    LV_LOG_WARN("%s", line);
}

// Bits per pixel of the formats the decoder hands out; 0 for any other code.
uint32_t color_format_bpp(uint8_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
        return 1;
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_A8:
        return 8;
    case LV_COLOR_FORMAT_RGB565:
        return 16;
    case LV_COLOR_FORMAT_RGB888:
        return 24;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        return 32;
    default:
        return 0;
    }
}

// I1 images start with a two-entry palette of 4 bytes each, 8 bytes in all; no other accepted
// format carries one.
uint32_t palette_size(uint8_t cf) { return cf == LV_COLOR_FORMAT_I1 ? 2 * 4 : 0; }

// Checks a header against the bytes that follow it; fills in a zero stride with the packed row
// size and returns the pixel data size in *data_size. Null when good, else the reason.
const char* header_check(lv_image_header_t* header, uint64_t available, uint64_t* data_size) {
    // Checks run in this order, so the first failing rule names the logged reason; the tests match
    // on these strings.
    if(header->magic != LV_IMAGE_HEADER_MAGIC) return "bad magic";
    uint32_t bpp = color_format_bpp(header->cf);
    if(bpp == 0) return "unsupported colour format";
    if(header->flags & LV_IMAGE_FLAGS_COMPRESSED) return "compressed data is not supported";
    if(header->w == 0 || header->h == 0) return "empty image";
    if(header->w > LV_IMAGE_DECODER_MAX_SIDE || header->h > LV_IMAGE_DECODER_MAX_SIDE) {
        return "image too large";
    }
    // Packed row size rounded up to whole bytes: RGB888 at width 3 gives (72 + 7) / 8 = 9, I1 at
    // width 9 gives (9 + 7) / 8 = 2.
    uint64_t min_stride = (uint64_t{header->w} * bpp + 7) / 8;
    // A filled-in stride is written back to the caller's header; at most 4096 * 4 bytes, it fits
    // uint16_t.
    if(header->stride == 0) header->stride = static_cast<uint16_t>(min_stride);
    if(header->stride < min_stride) return "stride shorter than a row";
    // Palette plus rows: I1 9 x 9 with stride 2 needs 8 + 2 * 9 = 26 bytes; bytes beyond that are
    // allowed.
    uint64_t size = palette_size(header->cf) + uint64_t{header->stride} * header->h;
    if(size > available) return "data shorter than the header says";
    *data_size = size;
    return nullptr;
}

// Compares against the largest single free block, not the total, since the pixels need one
// contiguous allocation; 16 KiB must remain beyond it.
bool heap_has_room(uint64_t size) { return size + HEAP_RESERVE <= memmgr_heap_get_max_free_block(); }

// Value-initialisation zeroes header, data, data_size and owned.
void decoded_clear(lv_image_decoded_t* decoded) { *decoded = lv_image_decoded_t{}; }

// An open lv_fs file closed on scope exit.
struct FsFile {
    lv_fs_file_t file{};
    bool open = false;
    lv_fs_res_t open_read(const char* path) {
        lv_fs_res_t res = lv_fs_open(&file, path, LV_FS_MODE_RD);
        // Records success so the destructor closes only a file that was really opened.
        open = res == LV_FS_RES_OK;
        return res;
    }
    bool read_exact(void* buf, uint32_t size) {
        uint32_t n = 0;
        // A short read counts as failure, not only an error result.
        return lv_fs_read(&file, buf, size, &n) == LV_FS_RES_OK && n == size;
    }
    ~FsFile() {
        if(open) lv_fs_close(&file);
    }
};

enum class FileKind { Bin, Png, Unknown };

FileKind file_kind(const char* path) {
    // The extension match ignores case, so x.PNG and x.png both decode as PNG; any other extension
    // is Unknown before the file is opened.
    const char* ext = lv_fs_get_ext(path);
    if(strcasecmp(ext, "bin") == 0) return FileKind::Bin;
    if(strcasecmp(ext, "png") == 0) return FileKind::Png;
    return FileKind::Unknown;
}

// ---- ".bin" files ----

bool bin_read_header(FsFile& f, const char* path, lv_image_header_t* header, uint64_t* data_size) {
    uint32_t file_size = 0;
    // The size check comes first so that file_size - sizeof(*header) below cannot wrap.
    if(lv_fs_get_size(&f.file, &file_size) != LV_FS_RES_OK || file_size < sizeof(*header) ||
       !f.read_exact(header, sizeof(*header))) {
        decoder_log("Image %s: short header", path);
        return false;
    }
    // Only the bytes after the header count as available pixel data.
    const char* error = header_check(header, file_size - sizeof(*header), data_size);
    if(error) {
        decoder_log("Image %s: %s", path, error);
        return false;
    }
    return true;
}

bool bin_open(FsFile& f, const char* path, lv_image_decoded_t* decoded) {
    uint64_t data_size = 0;
    // The header goes straight into decoded; on failure lv_image_decoder_open clears it again.
    if(!bin_read_header(f, path, &decoded->header, &data_size)) return false;
    if(!heap_has_room(data_size)) {
        decoder_log("Image %s: no memory for %llu bytes", path, (unsigned long long)data_size);
        return false;
    }
    auto* data = static_cast<uint8_t*>(zova_malloc(data_size));
    // data_size is at most file_size, a uint32_t, so the cast keeps its value.
    if(!f.read_exact(data, static_cast<uint32_t>(data_size))) {
        zova_free(data);
        decoder_log("Image %s: short data", path);
        return false;
    }
    decoded->data = data;
    decoded->data_size = static_cast<uint32_t>(data_size);
    decoded->owned = data;
    return true;
}

// ---- PNG files ----

int png_read(spng_ctx*, void* user, void* dest, size_t length) {
    // user is the FsFile passed to spng_set_png_stream in png_read_header.
    auto* f = static_cast<FsFile*>(user);
    uint32_t n = 0;
    if(length > UINT32_MAX || lv_fs_read(&f->file, dest, static_cast<uint32_t>(length), &n) != LV_FS_RES_OK) {
        return SPNG_IO_ERROR;
    }
    // A read that returns fewer bytes reports SPNG_IO_EOF, which is how a cut file fails.
    return n == length ? 0 : SPNG_IO_EOF;
}

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

// Reads up to the image data and fills in the header the decoded pixels will have: ARGB8888
// when the PNG carries alpha or transparency, else RGB888.
bool png_read_header(FsFile& f, spng_ctx* ctx, const char* path, lv_image_header_t* header) {
    // Both side limits match the .bin rule, so ihdr width and height fit the uint16_t header
    // fields below; chunks over 1 MiB are rejected.
    spng_set_png_stream(ctx, png_read, &f);
    spng_set_image_limits(ctx, LV_IMAGE_DECODER_MAX_SIDE, LV_IMAGE_DECODER_MAX_SIDE);
    spng_set_chunk_limits(ctx, 1u << 20, 1u << 20);
    spng_ihdr ihdr{};
    int err = spng_get_ihdr(ctx, &ihdr);
    spng_trns trns{};
    bool alpha = false;
    if(!err) {
        alpha = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
        // A tRNS chunk makes the image need alpha too; SPNG_ECHUNKAVAIL only means there is none
        // and is not an error.
        int trns_err = spng_get_trns(ctx, &trns);
        if(trns_err == 0) alpha = true;
        else if(trns_err != SPNG_ECHUNKAVAIL) err = trns_err;
    }
    if(err) {
        decoder_log("Image %s: %s", path, spng_strerror(err));
        return false;
    }
    *header = lv_image_header_t{};
    header->magic = LV_IMAGE_HEADER_MAGIC;
    header->cf = alpha ? LV_COLOR_FORMAT_ARGB8888 : LV_COLOR_FORMAT_RGB888;
    header->w = static_cast<uint16_t>(ihdr.width);
    header->h = static_cast<uint16_t>(ihdr.height);
    // Packed rows: 4 bytes per pixel with alpha, 3 without; a 2-pixel RGB image gets stride 6.
    header->stride = static_cast<uint16_t>(ihdr.width * (alpha ? 4 : 3));
    return true;
}

bool png_open(FsFile& f, const char* path, lv_image_decoded_t* decoded) {
    SpngCtx ctx(spng_ctx_new(0));
    if(!ctx || !png_read_header(f, ctx.get(), path, &decoded->header)) return false;
    const lv_image_header_t& header = decoded->header;
    // For the same 2 x 1 RGB image: data_size 6 for the stored pixels, rgba_size 8 for libspng's
    // RGBA8 output.
    uint64_t data_size = uint64_t{header.stride} * header.h;
    uint64_t rgba_size = uint64_t{header.w} * header.h * 4;
    if(!heap_has_room(data_size)) {
        decoder_log("Image %s: no memory for %llu bytes", path, (unsigned long long)data_size);
        return false;
    }
    std::vector<uint8_t> rgba(rgba_size);
    // SPNG_DECODE_TRNS turns a tRNS colour key into alpha 0 in the RGBA8 output, which is how a
    // keyed grey pixel ends up transparent.
    int err = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if(err) {
        decoder_log("Image %s: %s", path, spng_strerror(err));
        return false;
    }
    auto* data = static_cast<uint8_t*>(zova_malloc(data_size));
    bool alpha = header.cf == LV_COLOR_FORMAT_ARGB8888;
    uint8_t* out = data;
    // Each RGBA8 pixel is written as blue, green, red to match the memory order of lv_color_t,
    // plus alpha only for ARGB8888.
    for(size_t i = 0; i < rgba.size(); i += 4) {
        *out++ = rgba[i + 2];
        *out++ = rgba[i + 1];
        *out++ = rgba[i];
        if(alpha) *out++ = rgba[i + 3];
    }
    decoded->data = data;
    decoded->data_size = static_cast<uint32_t>(data_size);
    decoded->owned = data;
    return true;
}

// Opens an image file of a known type; Unknown (logged) when the type or the open fails.
FileKind file_open_read(const char* path, FsFile& f) {
    FileKind kind = file_kind(path);
    if(kind == FileKind::Unknown) {
        decoder_log("Image %s: unknown file type", path);
        return FileKind::Unknown;
    }
    // f is opened here and closed by its destructor when the caller's FsFile goes out of scope.
    if(f.open_read(path) != LV_FS_RES_OK) {
        decoder_log("Image %s: cannot open", path);
        return FileKind::Unknown;
    }
    return kind;
}

// Reads a header only and allocates no pixel buffer, so a .bin too large for the heap still
// succeeds here.
bool file_info(const char* path, lv_image_header_t* header) {
    FsFile f;
    FileKind kind = file_open_read(path, f);
    if(kind == FileKind::Unknown) return false;
    if(kind == FileKind::Bin) {
        uint64_t data_size = 0;
        return bin_read_header(f, path, header, &data_size);
    }
    SpngCtx ctx(spng_ctx_new(0));
    return ctx && png_read_header(f, ctx.get(), path, header);
}

bool file_open(const char* path, lv_image_decoded_t* decoded) {
    FsFile f;
    FileKind kind = file_open_read(path, f);
    if(kind == FileKind::Unknown) return false;
    return kind == FileKind::Bin ? bin_open(f, path, decoded) : png_open(f, path, decoded);
}

// ---- images in memory ----

bool variable_check(const lv_image_dsc_t* dsc, lv_image_header_t* header) {
    *header = dsc->header;
    uint64_t data_size = 0;
    // header_check works on the copy, so a zero stride is filled in the caller's header while the
    // descriptor itself stays unchanged.
    const char* error = dsc->data ? header_check(header, dsc->data_size, &data_size) : "no data";
    if(error) decoder_log("Image in memory: %s", error);
    return !error;
}

}  // namespace

lv_image_src_t lv_image_src_get_type(const void* src) {
    if(!src) return LV_IMAGE_SRC_UNKNOWN;
    // Only the first byte is read: a descriptor starts with its magic byte, a path with a
    // printable ASCII character such as '/' or 'C'.
    uint8_t first = *static_cast<const uint8_t*>(src);
    if(first == LV_IMAGE_HEADER_MAGIC) return LV_IMAGE_SRC_VARIABLE;
    if(first >= 0x20 && first < 0x7F) return LV_IMAGE_SRC_FILE;
    return LV_IMAGE_SRC_UNKNOWN;
}

bool lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    if(!header) return false;
    *header = lv_image_header_t{};
    lv_image_header_t found{};
    bool ok = false;
    switch(lv_image_src_get_type(src)) {
    case LV_IMAGE_SRC_VARIABLE:
        ok = variable_check(static_cast<const lv_image_dsc_t*>(src), &found);
        break;
    case LV_IMAGE_SRC_FILE:
        ok = file_info(static_cast<const char*>(src), &found);
        break;
    case LV_IMAGE_SRC_UNKNOWN:
        decoder_log("Image: unknown source");
        break;
    }
    if(ok) *header = found;
    return ok;
}

bool lv_image_decoder_open(const void* src, lv_image_decoded_t* decoded) {
    if(!decoded) return false;
    // Cleared first so data and owned are null if a path fails before setting them.
    decoded_clear(decoded);
    bool ok = false;
    switch(lv_image_src_get_type(src)) {
    case LV_IMAGE_SRC_VARIABLE: {
        auto* dsc = static_cast<const lv_image_dsc_t*>(src);
        ok = variable_check(dsc, &decoded->header);
        if(ok) {
            // Pixels stay in the caller's buffer and owned stays null.
            decoded->data = dsc->data;
            decoded->data_size = dsc->data_size;
        }
        break;
    }
    case LV_IMAGE_SRC_FILE:
        ok = file_open(static_cast<const char*>(src), decoded);
        break;
    case LV_IMAGE_SRC_UNKNOWN:
        decoder_log("Image: unknown source");
        break;
    }
    // A file path may have filled in the header before failing, so this clears it again.
    if(!ok) decoded_clear(decoded);
    return ok;
}

void lv_image_decoder_close(lv_image_decoded_t* decoded) {
    if(!decoded) return;
    zova_free(decoded->owned);
    // Resetting owned to null means a second close passes null rather than the freed pointer.
    decoded_clear(decoded);
}
