// SD/eMMC card. On the host the card is two folders of the state folder, "bkp" (partition 1)
// and "ext" (partition 2), plus the file "sdcard.txt" that records what the card's sectors
// would hold outside the files: the partition table, each volume's file-system type and
// label. The card's size comes from the simulator options; its id fields are fixed except the
// serial number, which follows the device identity.
//
// A state folder without "sdcard.txt" gets a card as it comes from the factory: partition 1 of
// 524288 sectors (256 MiB) and partition 2 with the rest, both exFAT and empty.
//
// The card keeps no raw sectors on the host: the file-system back end works on the folders
// directly and uses this module for the layout, the card's presence and its id.
#pragma once

#include <cstdint>
#include <string>

#define ZOVA_HAL_SDMMC_BLOCK_SIZE 512u
#define ZOVA_HAL_SDMMC_BACKUP_SECTORS 524288u  // 256 MiB, partition 1 of a factory card
#define ZOVA_HAL_SDMMC_PARTITIONS 2u

typedef struct {
    uint64_t logical_block_count;
    uint32_t logical_block_size;  // bytes, 512
    uint8_t manufacturer_id;
    char oem_id[3];        // two characters and a terminator
    char product_name[6];  // five characters and a terminator
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} ZovaHalSdInfo;

typedef enum {
    ZovaHalSdFsTypeNone = 0,  // no file system (never formatted)
    ZovaHalSdFsTypeExFat = 1,
} ZovaHalSdFsType;

// One volume of the partition table. `sectors` is 0 when the partition does not exist.
typedef struct {
    uint64_t first_sector = 0;
    uint64_t sectors = 0;
    ZovaHalSdFsType fs_type = ZovaHalSdFsTypeNone;
    std::string label;
} ZovaHalSdVolume;

typedef struct {
    ZovaHalSdVolume volume[ZOVA_HAL_SDMMC_PARTITIONS];
} ZovaHalSdLayout;

// What zova_hal_sdmmc_create_card puts on a card.
typedef enum {
    ZovaHalSdCardFactory = 0,   // 256 MiB + rest, both exFAT, empty
    ZovaHalSdCardBlank = 1,     // no partition table
    ZovaHalSdCardLegacy = 2,    // an old table: 600 MiB backup partition + rest, both exFAT
} ZovaHalSdCardKind;

// Loads the card from the state folder (a factory card when there is none). Idempotent.
void zova_hal_sdmmc_init(void);

// Brings the card up; false when it does not answer (not inserted or not ready).
bool zova_hal_sdmmc_init_card(void);

// True while the card is inserted, answers and has been brought up.
bool zova_hal_sd_alive(void);

// Fills `info` (block count from the card size, block size 512, id fields); false when the
// card does not answer.
bool zova_hal_sdmmc_get_card_info(ZovaHalSdInfo* info);

// ---- Host side: used by the file-system back end and by tests -------------------------------

// The folder that holds the files of partition `unit` (0 or 1).
std::string zova_hal_sdmmc_volume_dir(uint8_t unit);

// The current layout.
ZovaHalSdLayout zova_hal_sdmmc_get_layout(void);

// Stores a new layout (written through to the state folder); false when it cannot be stored.
bool zova_hal_sdmmc_set_layout(const ZovaHalSdLayout* layout);

// Replaces the card with a new one of `kind` (the size of the options): layout written, both
// folders emptied.
void zova_hal_sdmmc_create_card(ZovaHalSdCardKind kind);

// Test hooks: a card that does not answer when brought up, and a card pulled out (which also
// makes a card that was up stop answering).
void zova_hal_sdmmc_set_not_ready(bool not_ready);
void zova_hal_sdmmc_set_removed(bool removed);
