#include "toolbox/strint/strint.h"

#include "zova/core/check.h"

namespace {

bool strint_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool strint_is_sign(char c) {
    return c == '+' || c == '-';
}

// Value of a digit character (0-35), or 36 for anything else.
unsigned strint_digit_value(char c) {
    if(c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if(c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    if(c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    return 36;
}

bool strint_has_prefix(const char* text, char lower) {
    return text[0] == '0' && (text[1] == lower || text[1] == lower - ('a' - 'A'));
}

// The shared core: parses a magnitude no larger than `positive_max` (or `negative_max` after
// a "-"; a negative_max of 0 refuses "-" altogether) and returns it signed.
StrintParseError strint_to_int64(
    const char* text,
    const char** end,
    int64_t* value,
    uint8_t base,
    uint64_t positive_max,
    uint64_t negative_max) {
    zova_check(text);
    zova_check(value);
    zova_check(base == 0 || (base >= 2 && base <= 36));

    const char* p = text;
    while(strint_is_blank(*p)) p++;

    bool negative = false;
    if(strint_is_sign(*p)) {
        negative = *p == '-';
        p++;
        if(strint_is_sign(*p)) return StrintParseSignError;
        if(negative && negative_max == 0) return StrintParseSignError;
    }

    // A prefix is skipped when it names the base in use, so "0b1" still reads as hexadecimal
    // 0xB1 with an explicit base 16.
    if((base == 0 || base == 16) && strint_has_prefix(p, 'x')) {
        base = 16;
        p += 2;
    } else if((base == 0 || base == 2) && strint_has_prefix(p, 'b')) {
        base = 2;
        p += 2;
    } else if(base == 0) {
        base = *p == '0' ? 8 : 10;
    }

    const uint64_t limit = negative ? negative_max : positive_max;
    uint64_t result = 0;
    const char* digits = p;
    for(unsigned digit; (digit = strint_digit_value(*p)) < base; p++) {
        // Both factors stay below 2^38, so the step itself never wraps.
        uint64_t next = result * base + digit;
        if(next > limit) return StrintParseOverflowError;
        result = next;
    }
    if(p == digits) return StrintParseAbsentError;

    *value = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
    if(end) *end = p;
    return StrintParseNoError;
}

} // namespace

StrintParseError strint_to_uint32(const char* text, const char** end, uint32_t* value, uint8_t base) {
    zova_check(value);
    int64_t result = 0;
    StrintParseError error = strint_to_int64(text, end, &result, base, UINT32_MAX, 0);
    if(error == StrintParseNoError) *value = static_cast<uint32_t>(result);
    return error;
}

StrintParseError strint_to_int32(const char* text, const char** end, int32_t* value, uint8_t base) {
    zova_check(value);
    int64_t result = 0;
    StrintParseError error = strint_to_int64(
        text, end, &result, base, INT32_MAX, static_cast<uint64_t>(INT32_MAX) + 1);
    if(error == StrintParseNoError) *value = static_cast<int32_t>(result);
    return error;
}
