// The renderer's drive C over the storage service: image and animation paths such as
// "/ext/apps_assets/gui/images/x.bin" (or "C:/ext/...") are read through "storage".
#pragma once

#include "services/storage/storage.h"

// Registers the storage driver under drive letter C with `storage` (the open "storage" record,
// kept open by the caller for as long as the driver is used) as its user data.
void lv_fs_storage_register(Storage* storage);
