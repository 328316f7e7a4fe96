/*
 * Keeps the simulated card in one mutex-guarded singleton: the partition layout, read once from
 * the layout file of the state folder or created fresh, plus the up, not-ready and removed flags.
 * Each public entry takes the mutex, and those that need the layout call card_load_locked first,
 * so whichever comes first loads or creates the card. A layout change is written to the file
 * before the in-memory copy changes, and creating a card empties both volume folders. The serial
 * number is recomputed from the identity file on every info request.
 */
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#include "zova/core/check.h"
#include "zova_hal/options/zova_hal_options.h"

#define SDMMC_LAYOUT_FILE_NAME "sdcard.txt"
#define SDMMC_IDENTITY_FILE_NAME "identity.bin"
// 600 × 2048 sectors of 512 bytes, 1,228,800 sectors.
#define SDMMC_LEGACY_BACKUP_SECTORS (600ull * 2048ull)  // 600 MiB

namespace {

const char* const volume_dir_names[ZOVA_HAL_SDMMC_PARTITIONS] = {"bkp", "ext"};

// loaded is set once the layout has been read or created, after which card_load_locked returns at
// once; up changes only in init_card and set_removed.
struct Card {
    std::mutex mutex;
    bool loaded = false;
    bool up = false;  // brought up by init_card
    bool not_ready = false;
    bool removed = false;
    ZovaHalSdLayout layout;
};

Card& card() {
    static Card instance;
    return instance;
}

// Integer division: with the default 8 GiB card_size this is 16,777,216 sectors.
uint64_t card_sectors() {
    return zova_hal_options_get()->card_size / ZOVA_HAL_SDMMC_BLOCK_SIZE;
}

const char* fs_type_name(ZovaHalSdFsType type) {
    return type == ZovaHalSdFsTypeExFat ? "exfat" : "none";
}

// "volume <unit> <first sector> <sectors> <exfat|none> <label to the end of the line>"
std::string layout_serialize(const ZovaHalSdLayout& layout) {
    std::string text;
    for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
        const ZovaHalSdVolume& volume = layout.volume[unit];
        // The label goes last so it may hold spaces; layout_parse reads it to the end of the line.
        text += "volume " + std::to_string(unit) + " " + std::to_string(volume.first_sector) + " " +
                std::to_string(volume.sectors) + " " + fs_type_name(volume.fs_type) + " " +
                volume.label + "\n";
    }
    return text;
}

// Every line must parse, an empty one included, or the whole text is rejected; a later line for a
// unit overwrites an earlier one, and both units must appear. On failure *layout may be partly
// written.
bool layout_parse(const std::string& text, ZovaHalSdLayout* layout) {
    std::istringstream lines(text);
    std::string line;
    bool seen[ZOVA_HAL_SDMMC_PARTITIONS] = {};
    while(std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string keyword, fs;
        unsigned unit = 0;
        ZovaHalSdVolume volume;
        if(!(fields >> keyword >> unit >> volume.first_sector >> volume.sectors >> fs) ||
           keyword != "volume" || unit >= ZOVA_HAL_SDMMC_PARTITIONS) {
            return false;
        }
        if(fs == "exfat") {
            volume.fs_type = ZovaHalSdFsTypeExFat;
        } else if(fs == "none") {
            volume.fs_type = ZovaHalSdFsTypeNone;
        } else {
            return false;
        }
        std::getline(fields, volume.label);
        // Only the one separator space is removed, so a label that starts with spaces keeps them.
        if(!volume.label.empty() && volume.label[0] == ' ') volume.label.erase(0, 1);
        layout->volume[unit] = volume;
        seen[unit] = true;
    }
    return seen[0] && seen[1];
}

ZovaHalSdLayout layout_for(ZovaHalSdCardKind kind) {
    ZovaHalSdLayout layout;
    // A blank card keeps the default volumes: zero sectors and no file system.
    if(kind == ZovaHalSdCardBlank) return layout;
    uint64_t total = card_sectors();
    uint64_t backup = kind == ZovaHalSdCardLegacy ? SDMMC_LEGACY_BACKUP_SECTORS
                                                   : ZOVA_HAL_SDMMC_BACKUP_SECTORS;
    // Partition 2 must not be empty; with 8 GiB it gets 16,777,216 - 524,288 = 16,252,928 sectors.
    zova_check(total > backup);
    layout.volume[0] = {0, backup, ZovaHalSdFsTypeExFat, ""};
    layout.volume[1] = {backup, total - backup, ZovaHalSdFsTypeExFat, ""};
    return layout;
}

bool layout_store_locked(const ZovaHalSdLayout& layout) {
    std::string text = layout_serialize(layout);
    // The file is written before the in-memory layout changes, so a failed write leaves both as
    // they were.
    if(!zova_hal_state_write(SDMMC_LAYOUT_FILE_NAME, text.data(), text.size())) return false;
    card().layout = layout;
    return true;
}

// Empties (or creates) the folder of each volume. The folders themselves are never symlinks.
void volumes_clear() {
    for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
        std::filesystem::path dir = zova_hal_sdmmc_volume_dir(unit);
        std::error_code error;
        // A symlink at the folder's path is removed as a link, not followed, before a real folder
        // is created in its place.
        if(std::filesystem::is_symlink(dir, error) || std::filesystem::exists(dir, error)) {
            std::filesystem::remove_all(dir, error);
        }
        std::filesystem::create_directories(dir, error);
        zova_check(!error);
    }
}

void card_create_locked(ZovaHalSdCardKind kind) {
    // Fatal when the state folder cannot be prepared or the layout cannot be stored.
    zova_check(zova_hal_state_prepare());
    volumes_clear();
    zova_check(layout_store_locked(layout_for(kind)));
    card().loaded = true;
}

void card_load_locked() {
    Card& state = card();
    if(state.loaded) return;
    std::string text;
    ZovaHalSdLayout layout;
    if(zova_hal_state_read(SDMMC_LAYOUT_FILE_NAME, &text) && layout_parse(text, &layout)) {
        state.layout = layout;
        state.loaded = true;
        for(uint8_t unit = 0; unit < ZOVA_HAL_SDMMC_PARTITIONS; unit++) {
            std::error_code error;
            std::filesystem::create_directories(zova_hal_sdmmc_volume_dir(unit), error);
        }
    } else {
        // A missing or unparseable layout file gives a factory card, which also empties both
        // folders.
        card_create_locked(ZovaHalSdCardFactory);
    }
}

// A serial number that stays with the device: a hash of its identity seed.
uint32_t card_serial() {
    std::string seed;
    // A missing or empty identity file gives one fixed serial.
    if(!zova_hal_state_read(SDMMC_IDENTITY_FILE_NAME, &seed) || seed.empty()) return 0x5A0C1D01u;
    // 32-bit FNV-1a over the seed bytes; the file is reread on every call, so a new seed changes
    // the serial at once.
    uint32_t hash = 2166136261u;
    for(unsigned char byte : seed) hash = (hash ^ byte) * 16777619u;
    return hash;
}

}  // namespace

void zova_hal_sdmmc_init(void) {
    std::lock_guard lock(card().mutex);
    card_load_locked();
}

bool zova_hal_sdmmc_init_card(void) {
    std::lock_guard lock(card().mutex);
    card_load_locked();
    Card& state = card();
    // Recomputed on each call, so a card that was pulled out and put back answers again only after
    // this.
    state.up = !state.not_ready && !state.removed;
    return state.up;
}

bool zova_hal_sd_alive(void) {
    std::lock_guard lock(card().mutex);
    return card().up && !card().removed;
}

bool zova_hal_sdmmc_get_card_info(ZovaHalSdInfo* info) {
    zova_check(info);
    if(!zova_hal_sd_alive()) return false;
    *info = ZovaHalSdInfo{};
    info->logical_block_count = card_sectors();
    info->logical_block_size = ZOVA_HAL_SDMMC_BLOCK_SIZE;
    info->manufacturer_id = 0x1B;
    snprintf(info->oem_id, sizeof(info->oem_id), "%s", "VT");
    snprintf(info->product_name, sizeof(info->product_name), "%s", "ZEZSD");
    info->product_revision_major = 1;
    info->product_revision_minor = 0;
    info->product_serial_number = card_serial();
    info->manufacturing_month = 6;
    info->manufacturing_year = 2024;
    return true;
}

std::string zova_hal_sdmmc_volume_dir(uint8_t unit) {
    zova_check(unit < ZOVA_HAL_SDMMC_PARTITIONS);
    return zova_hal_state_path(volume_dir_names[unit]);
}

ZovaHalSdLayout zova_hal_sdmmc_get_layout(void) {
    std::lock_guard lock(card().mutex);
    card_load_locked();
    return card().layout;
}

bool zova_hal_sdmmc_set_layout(const ZovaHalSdLayout* layout) {
    zova_check(layout);
    std::lock_guard lock(card().mutex);
    // Loading first means a fresh state folder gets its factory folders before this layout
    // replaces the table.
    card_load_locked();
    return layout_store_locked(*layout);
}

void zova_hal_sdmmc_create_card(ZovaHalSdCardKind kind) {
    std::lock_guard lock(card().mutex);
    card_create_locked(kind);
}

void zova_hal_sdmmc_set_not_ready(bool not_ready) {
    std::lock_guard lock(card().mutex);
    card().not_ready = not_ready;
}

void zova_hal_sdmmc_set_removed(bool removed) {
    std::lock_guard lock(card().mutex);
    card().removed = removed;
    // Clearing removal leaves up false until zova_hal_sdmmc_init_card runs.
    if(removed) card().up = false;
}
