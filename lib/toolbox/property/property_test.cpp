/*
 * Tests property_value_out by pointing the context's callback at collect, which appends each key,
 * value and last flag to a vector. The collected pairs are checked after the task ends. Cases
 * cover several parts with a format, a null format that takes plain text, and zero parts.
 */
#include "toolbox/property/property.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/zova_fixture.h"

namespace {

struct Pair {
    std::string key;
    std::string value;
    bool last;
};

void collect(const char* key, const char* value, bool last, void* context) {
    static_cast<std::vector<Pair>*>(context)->push_back({key, value, last});
}

class PropertyTest : public ZovaTest {
protected:
    // Runs `body` on a task (the heap serves kernel tasks) with the work strings made.
    void task(const std::function<void()>& body) {
        run([&] {
            ctx_.key = zova_string_alloc();
            ctx_.value = zova_string_alloc();
            ctx_.out = collect;
            ctx_.sep = '.';
            ctx_.context = &pairs_;
            body();
            zova_string_free(ctx_.key);
            zova_string_free(ctx_.value);
        });
    }

    // Value-initialized, so `last` starts false until a test sets it.
    PropertyValueContext ctx_{};
    std::vector<Pair> pairs_;
};

TEST_F(PropertyTest, JoinsPartsAndFormatsValue) {
    task([&] {
        // Three parts joined with '.' and "%u%%" applied to 87 give "power.battery.level" = "87%".
        property_value_out(&ctx_, "%u%%", 3, "power", "battery", "level", 87u);
        ctx_.sep = '_';
        ctx_.last = true;
        // A single part gets no separator, so the new '_' never shows in the key.
        property_value_out(&ctx_, "%s-%d", 1, "fw", "v", 2);
    });
    ASSERT_EQ(pairs_.size(), 2u);
    EXPECT_EQ(pairs_[0].key, "power.battery.level");
    EXPECT_EQ(pairs_[0].value, "87%");
    EXPECT_FALSE(pairs_[0].last);
    EXPECT_EQ(pairs_[1].key, "fw");
    EXPECT_EQ(pairs_[1].value, "v-2");
    EXPECT_TRUE(pairs_[1].last);
}

TEST_F(PropertyTest, NullFormatTakesNextArgumentAsPlainText) {
    // A plain text is not a format: its "%" must come out unchanged.
    task([&] { property_value_out(&ctx_, nullptr, 2, "radio", "mode", "100% ble"); });
    ASSERT_EQ(pairs_.size(), 1u);
    EXPECT_EQ(pairs_[0].key, "radio.mode");
    EXPECT_EQ(pairs_[0].value, "100% ble");
}

TEST_F(PropertyTest, NoPartsGivesEmptyKey) {
    // With zero parts the key is only reset, so it comes out empty.
    task([&] { property_value_out(&ctx_, "%d", 0, 5); });
    ASSERT_EQ(pairs_.size(), 1u);
    EXPECT_EQ(pairs_[0].key, "");
    EXPECT_EQ(pairs_[0].value, "5");
}

}  // namespace
