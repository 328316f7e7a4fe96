// Strict text-to-integer parsing with error codes.
//
// Leading blanks (space, tab, CR, LF, VT, FF) are skipped, then one optional sign. Base 0 infers
// the base from the text: "0x"/"0X" -> 16, "0b"/"0B" -> 2, a leading "0" -> 8, otherwise 10.
// Digits are "0"-"9" then letters (either case) for 10-35; parsing stops at the first character
// that is not a digit of the base. A value out of the target's range is an overflow.
#pragma once

#include <cstdint>

typedef enum {
    StrintParseNoError = 0,
    StrintParseSignError = 1,      // a doubled sign, or "-" for an unsigned target
    StrintParseAbsentError = 2,    // no digits
    StrintParseOverflowError = 3,  // the value does not fit the target
} StrintParseError;

// Parses an unsigned 32-bit value. base is 0 (infer) or 2..36. On success stores the value in
// *value and, when end is not null, a pointer just after the last digit in *end; on error
// neither is touched.
StrintParseError strint_to_uint32(const char* text, const char** end, uint32_t* value, uint8_t base);

// Parses a signed 32-bit value (-2147483648..2147483647); otherwise as strint_to_uint32.
StrintParseError strint_to_int32(const char* text, const char** end, int32_t* value, uint8_t base);
