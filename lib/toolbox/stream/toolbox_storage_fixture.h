// Test fixture for the toolbox modules that work on files: a fresh card in a fresh state
// folder and the storage service running, plus host-side helpers that reach the files of
// the "/ext" volume directly (to prepare trees and to look behind the API).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "services/storage/storage.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/options/zova_hal_state_fixture.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

class ToolboxStorageTest : public ZovaHalStateTest {
protected:
    void SetUp() override {
        ZovaHalStateTest::SetUp();
        zova_hal_sdmmc_init();
        run([this] {
            service_ = zova_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
            zova_thread_set_appid(service_, "storage");
            zova_thread_start(service_);
        });
    }

    // Runs `body` on a kernel task with the storage record open.
    void run_storage(const std::function<void(Storage*)>& body) {
        run([&] {
            Storage* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
            body(storage);
            zova_record_close(RECORD_STORAGE);
        });
    }

    // The host file behind a "/ext/..." path.
    static std::filesystem::path host_path(const std::string& path) {
        EXPECT_EQ(path.rfind("/ext", 0), 0u) << path;
        return std::filesystem::path(zova_hal_sdmmc_volume_dir(1)) / path.substr(std::min<size_t>(path.size(), 5));
    }

    static void put_file(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(host_path(path).parent_path());
        std::ofstream(host_path(path), std::ios::binary) << text;
    }

    static std::string file_text(const std::string& path) {
        std::ifstream in(host_path(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool host_exists(const std::string& path) { return std::filesystem::exists(host_path(path)); }

    // Names in the folder of "/ext/..." `path`, sorted.
    static std::vector<std::string> host_list(const std::string& path) {
        std::vector<std::string> names;
        for(const auto& entry : std::filesystem::directory_iterator(host_path(path))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    ZovaThread* service_ = nullptr;
};

// Reproducible test data (xorshift32): tests compare checksums of these bytes with values
// computed by independent implementations.
inline std::string pseudo_random_bytes(size_t size, uint32_t seed) {
    std::string bytes;
    uint32_t x = seed;
    for(size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<char>(x & 0xFF));
    }
    return bytes;
}
