/*
 * Keeps a small register image (marker, version, flag bits, boot mode) in one state-folder file,
 * cached in a single process-wide instance guarded by one mutex. Each public call takes the mutex
 * and goes through nvm_image_locked, which loads and validates the file on first use and writes
 * the defaults in place of a missing or invalid image. Each change copies the cached image, edits
 * the copy and passes it to nvm_store_locked. That call updates the cache, writes the file, reads
 * it back and fails a zova_check on any mismatch. zova_hal_nvm_init clears the loaded flag, so the
 * file is read again.
 */
#include "zova_hal/nvm/zova_hal_nvm.h"

#include <cstring>
#include <mutex>
#include <string>

#include "zova/core/check.h"
#include "zova_hal/options/zova_hal_options.h"

#define NVM_FILE_NAME "nvm.bin"
#define NVM_MARKER 0x4D564E5Au  // "ZNVM"
#define NVM_VERSION 1u

namespace {

// The register image, as stored in the file.
struct NvmImage {
    uint32_t marker;
    uint32_t version;
    uint32_t flags;
    uint32_t boot_mode;
};

struct Nvm {
    std::mutex mutex;
    NvmImage image{};
    bool loaded = false;
};

Nvm& nvm() {
    static Nvm instance;
    return instance;
}

NvmImage nvm_defaults() {
    NvmImage image{};
    image.marker = NVM_MARKER;
    image.version = NVM_VERSION;
    image.flags = 0;
    image.boot_mode = ZovaHalNvmBootModeNormal;
    return image;
}

bool nvm_read_file(NvmImage* image) {
    std::string data;
    // A missing file, or one of any length other than the 16-byte image, counts as unreadable, and
    // the caller then falls back to the defaults.
    if(!zova_hal_state_read(NVM_FILE_NAME, &data) || data.size() != sizeof(NvmImage)) return false;
    std::memcpy(image, data.data(), sizeof(NvmImage));
    return true;
}

bool nvm_is_valid(const NvmImage& image) {
    // A boot mode above Update is rejected, so a stored 9 resets the area.
    return image.marker == NVM_MARKER && image.version == NVM_VERSION &&
           image.boot_mode <= ZovaHalNvmBootModeUpdate;
}

// Writes the image through and reads it back; a mismatch (a write that did not land) is fatal.
void nvm_store_locked(const NvmImage& image) {
    Nvm& state = nvm();
    // The cache takes the new values before the write, and the check that follows ends the process
    // if the file does not match.
    state.image = image;
    state.loaded = true;
    NvmImage check{};
    bool written = zova_hal_state_write(NVM_FILE_NAME, &image, sizeof(image));
    zova_check(written && nvm_read_file(&check) && std::memcmp(&check, &image, sizeof(image)) == 0);
}

// The image, loading it on first use.
NvmImage& nvm_image_locked() {
    Nvm& state = nvm();
    // The file is read only once after each init; later calls serve the cached image.
    if(!state.loaded) {
        NvmImage image{};
        if(nvm_read_file(&image) && nvm_is_valid(image)) {
            state.image = image;
            state.loaded = true;
        } else {
            // The defaults are written out, so an invalid file is overwritten at once rather than
            // only ignored.
            nvm_store_locked(nvm_defaults());
        }
    }
    return state.image;
}

void nvm_update_flag(ZovaHalNvmFlag flag, bool set) {
    zova_check(flag < ZovaHalNvmFlagCount);
    std::lock_guard lock(nvm().mutex);
    NvmImage image = nvm_image_locked();
    // For example, StorageFormatInternal (2) gives bit 0x4.
    uint32_t bit = 1u << flag;
    image.flags = set ? (image.flags | bit) : (image.flags & ~bit);
    nvm_store_locked(image);
}

}  // namespace

void zova_hal_nvm_init(void) {
    std::lock_guard lock(nvm().mutex);
    // Forcing a reload makes init behave as it would at the next start, re-reading and
    // re-validating the file.
    nvm().loaded = false;
    nvm_image_locked();
}

void zova_hal_nvm_reset(void) {
    std::lock_guard lock(nvm().mutex);
    nvm_store_locked(nvm_defaults());
}

bool zova_hal_nvm_is_flag_set(ZovaHalNvmFlag flag) {
    zova_check(flag < ZovaHalNvmFlagCount);
    std::lock_guard lock(nvm().mutex);
    return (nvm_image_locked().flags & (1u << flag)) != 0;
}

void zova_hal_nvm_set_flag(ZovaHalNvmFlag flag) {
    nvm_update_flag(flag, true);
}

void zova_hal_nvm_reset_flag(ZovaHalNvmFlag flag) {
    nvm_update_flag(flag, false);
}

ZovaHalNvmBootMode zova_hal_nvm_get_boot_mode(void) {
    std::lock_guard lock(nvm().mutex);
    return static_cast<ZovaHalNvmBootMode>(nvm_image_locked().boot_mode);
}

void zova_hal_nvm_set_boot_mode(ZovaHalNvmBootMode mode) {
    // Only the two defined modes pass; any other value is fatal before the lock is taken.
    zova_check(mode == ZovaHalNvmBootModeNormal || mode == ZovaHalNvmBootModeUpdate);
    std::lock_guard lock(nvm().mutex);
    NvmImage image = nvm_image_locked();
    image.boot_mode = mode;
    nvm_store_locked(image);
}
