// Shared set-up of the fuzz targets: a kernel that is never started (the readers run on the
// calling thread, as firmware code does before start-up), the log with no output, and drive
// M in memory holding the input as one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/fs/lv_fs_test_drive.h"
#include "kernel/kernel.h"
#include "zova/core/log/log.h"

inline LvFsTestDrive& fuzz_drive() {
    static LvFsTestDrive* drive = [] {
        KernelConfig config = {};
        config.clock_mode = KernelClockStepped;
        kernel_init(&config);
        zova_log_init();
        zova_log_set_level(ZovaLogLevelNone);
        return new LvFsTestDrive('M');
    }();
    return *drive;
}

// Puts the input on drive M as `name` and returns its path.
inline std::string fuzz_put(const char* name, const uint8_t* data, size_t size) {
    LvFsTestDrive& drive = fuzz_drive();
    drive.files.clear();
    drive.files[name].assign(reinterpret_cast<const char*>(data), size);
    return std::string("M:") + name;
}
