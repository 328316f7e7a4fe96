/*
 * Table-driven tests for the string-to-integer parsers strint_to_int32 and strint_to_uint32. Each
 * ParseCase gives a text, a base, the expected error and, on success, the expected value and how
 * many characters the parse consumed. check_case runs one case through either parser and checks
 * the error, the value and the end pointer together. It also checks that a failed parse leaves
 * both the output and the end pointer as they were. The tables cover whitespace, signs, range
 * limits, base 0 prefix inference and explicit bases; further tests show that the end pointer is
 * optional and that misuse ends the process.
 */
#include "toolbox/strint/strint.h"

#include <gtest/gtest.h>

#include <cstring>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// Sentinel written to the output before each call; a failing case must find it unchanged, so the
// parsers write the value only on success. It also fits uint32_t.
constexpr int32_t UNTOUCHED = 777;

struct ParseCase {
    const char* text;
    // 0 lets the text choose the base, as the BasesAndPrefixes cases show.
    uint8_t base;
    StrintParseError error;
    int64_t value;    // expected on success
    size_t consumed;  // characters up to *end on success
};

// Runs one case through either target and checks value, error and end together.
template <typename T, typename Parse>
void check_case(const ParseCase& c, Parse parse) {
    T value = static_cast<T>(UNTOUCHED);
    // Starts null; a failing case requires it still null, so *end is written only on success.
    const char* end = nullptr;
    StrintParseError error = parse(c.text, &end, &value, c.base);
    EXPECT_EQ(error, c.error) << '"' << c.text << "\" base " << int(c.base);
    if(c.error == StrintParseNoError) {
        // Widened to int64_t so a single expected field covers both -2147483648 for int32 and
        // 4294967295 for uint32.
        EXPECT_EQ(static_cast<int64_t>(value), c.value) << c.text;
        // The count runs from the start of the text and includes skipped whitespace, sign and
        // prefix: "  -12" gives 2 + 1 + 2 = 5.
        EXPECT_EQ(end, c.text + c.consumed) << c.text;
    } else {
        EXPECT_EQ(value, static_cast<T>(UNTOUCHED)) << c.text;
        EXPECT_EQ(end, nullptr) << c.text;
    }
}

TEST(StrintTest, Int32) {
    // " \t\r\n\v\f7x" consumes 7: six whitespace characters and one digit, stopping at x. Two
    // signs are a sign error, but a sign followed by a space is absent. "-0x80000000" is accepted
    // because that magnitude fits only when negative.
    const ParseCase cases[] = {
        {"  -12", 10, StrintParseNoError, -12, 5},
        {" \t\r\n\v\f7x", 0, StrintParseNoError, 7, 7},
        {"+42", 10, StrintParseNoError, 42, 3},
        {"+-1", 10, StrintParseSignError, 0, 0},
        {"--1", 10, StrintParseSignError, 0, 0},
        {"-+1", 0, StrintParseSignError, 0, 0},
        {"2147483647", 10, StrintParseNoError, 2147483647, 10},
        {"2147483648", 10, StrintParseOverflowError, 0, 0},
        {"-2147483648", 10, StrintParseNoError, -2147483648LL, 11},
        {"-2147483649", 10, StrintParseOverflowError, 0, 0},
        {"99999999999999999999999", 10, StrintParseOverflowError, 0, 0},
        {"-0x80000000", 0, StrintParseNoError, -2147483648LL, 11},
        {"0x7FFFFFFF", 0, StrintParseNoError, 2147483647, 10},
        {"-", 10, StrintParseAbsentError, 0, 0},
        {"", 0, StrintParseAbsentError, 0, 0},
        {"   ", 0, StrintParseAbsentError, 0, 0},
        {"- 1", 10, StrintParseAbsentError, 0, 0},
    };
    for(const auto& c : cases) check_case<int32_t>(c, strint_to_int32);
}

TEST(StrintTest, Uint32) {
    // Any minus is a sign error here, even "-0", while a leading plus is accepted.
    const ParseCase cases[] = {
        {"4294967295", 10, StrintParseNoError, 4294967295LL, 10},
        {"4294967296", 10, StrintParseOverflowError, 0, 0},
        {"0xFFFFFFFF", 0, StrintParseNoError, 4294967295LL, 10},
        {"0x100000000", 0, StrintParseOverflowError, 0, 0},
        {"-1", 10, StrintParseSignError, 0, 0},
        {"-0", 0, StrintParseSignError, 0, 0},
        {"+7", 10, StrintParseNoError, 7, 2},
        {"xyz", 0, StrintParseAbsentError, 0, 0},
        {"xyz", 10, StrintParseAbsentError, 0, 0},
    };
    for(const auto& c : cases) check_case<uint32_t>(c, strint_to_uint32);
}

TEST(StrintTest, BasesAndPrefixes) {
    // In base 0, "08" reads the leading 0 as an octal prefix and stops at 8, giving 0 with 1
    // consumed. "0x" with no hex digit after it is absent rather than a parse of the "0". With
    // base 16, "0b1" has no binary prefix, since b is a hex digit, giving 0xB1. "zZ" in base 36 is
    // case-insensitive: 35 * 36 + 35 = 1295.
    const ParseCase cases[] = {
        // Inferred from the text.
        {"0x1F", 0, StrintParseNoError, 31, 4},
        {"0X1f", 0, StrintParseNoError, 31, 4},
        {"0b101", 0, StrintParseNoError, 5, 5},
        {"0B11", 0, StrintParseNoError, 3, 4},
        {"017", 0, StrintParseNoError, 15, 3},
        {"0", 0, StrintParseNoError, 0, 1},
        {"08", 0, StrintParseNoError, 0, 1},
        {"0x", 0, StrintParseAbsentError, 0, 0},
        {"0xg", 0, StrintParseAbsentError, 0, 0},
        {"0b2", 0, StrintParseAbsentError, 0, 0},
        {"123abc", 0, StrintParseNoError, 123, 3},
        // Explicit: the prefix of that base is skipped, digits stop at the base.
        {"0x1F", 16, StrintParseNoError, 31, 4},
        {"1f", 16, StrintParseNoError, 31, 2},
        {"0b101", 2, StrintParseNoError, 5, 5},
        {"0b1", 16, StrintParseNoError, 0xB1, 3},
        {"0x12", 10, StrintParseNoError, 0, 1},
        {"012", 10, StrintParseNoError, 12, 3},
        {"1012", 2, StrintParseNoError, 5, 3},
        {"zZ", 36, StrintParseNoError, 35 * 36 + 35, 2},
        {"778", 8, StrintParseNoError, 63, 2},
        {"9", 8, StrintParseAbsentError, 0, 0},
    };
    for(const auto& c : cases) check_case<int32_t>(c, strint_to_int32);
}

// A null end pointer is allowed and the value is still stored.
TEST(StrintTest, EndIsOptional) {
    uint32_t value = 0;
    EXPECT_EQ(strint_to_uint32("15", nullptr, &value, 0), StrintParseNoError);
    EXPECT_EQ(value, 15u);
}

// A null text, a null output, base 1 and base 37 each end the process through zova_check.
// EXPECT_EXIT then matches the crash exit status and the "zova_check failed" text.
TEST(StrintDeathTest, MisuseIsFatal) {
    uint32_t u = 0;
    int32_t i = 0;
    EXPECT_EXIT(strint_to_uint32(nullptr, nullptr, &u, 10), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    EXPECT_EXIT(strint_to_int32("1", nullptr, nullptr, 10), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    EXPECT_EXIT(strint_to_int32("1", nullptr, &i, 1), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    EXPECT_EXIT(strint_to_int32("1", nullptr, &i, 37), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

} // namespace
