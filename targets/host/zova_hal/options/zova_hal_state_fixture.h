// Test fixture for board models that keep state in the state folder: a fresh, empty state
// folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/zova_fixture.h"
#include "zova_hal/options/zova_hal_options.h"

class ZovaHalStateTest : public ZovaTest {
protected:
    void SetUp() override {
        ZovaTest::SetUp();
        char pattern[] = "/tmp/zez-hal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state_dir_ = pattern;
        use_state_dir(state_dir_);
    }

    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(state_dir_, error);
        ZovaTest::TearDown();
    }

    // Points the board at `dir` (created if needed).
    static void use_state_dir(const std::string& dir) {
        ZovaHalOptions options;
        zova_hal_options_defaults(&options);
        options.state_dir = dir;
        zova_hal_options_set(&options);
        ASSERT_TRUE(zova_hal_state_prepare());
    }

    const std::string& state_dir() const { return state_dir_; }

private:
    std::string state_dir_;
};
