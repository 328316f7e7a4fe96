// ZovaString: a growable, zero-terminated byte string on the firmware heap, with printf-style
// formatting, comparisons, searches and trims. The text may hold any byte except that
// zova_string_get_cstr() stops at the first zero.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef struct ZovaString ZovaString;

// Result of the searches when nothing was found.
#define ZOVA_STRING_FAILURE ((size_t)-1)

// An empty string.
ZovaString* zova_string_alloc(void);
// A string holding a copy of `cstr`.
ZovaString* zova_string_alloc_set_str(const char* cstr);
// A string formatted like printf.
ZovaString* zova_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void zova_string_free(ZovaString* string);

// Empties the string (keeps its storage).
void zova_string_reset(ZovaString* string);
// Replaces the contents with a copy of `source` (may be the same string).
void zova_string_set(ZovaString* string, const ZovaString* source);
void zova_string_set_str(ZovaString* string, const char* cstr);

// Replace (printf) or append (cat_printf) formatted text. Return the number of bytes written,
// or a negative value on a format error (the string is then left unchanged).
int zova_string_printf(ZovaString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int zova_string_cat_printf(ZovaString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int zova_string_vprintf(ZovaString* string, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
int zova_string_cat_vprintf(ZovaString* string, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Appends another string (may be the same string), a text, or one byte.
void zova_string_cat(ZovaString* string, const ZovaString* other);
void zova_string_cat_str(ZovaString* string, const char* cstr);
void zova_string_push_back(ZovaString* string, char c);

// The zero-terminated text; valid until the next change of the string.
const char* zova_string_get_cstr(const ZovaString* string);
// Bytes held, without the terminator.
size_t zova_string_size(const ZovaString* string);
bool zova_string_empty(const ZovaString* string);
// The byte at `index` (must be below the size; crash otherwise).
char zova_string_get_char(const ZovaString* string, size_t index);

// strcmp-style ordering (bytes compared as unsigned) and equality.
int zova_string_cmp(const ZovaString* a, const ZovaString* b);
int zova_string_cmp_str(const ZovaString* a, const char* b);
bool zova_string_equal(const ZovaString* a, const ZovaString* b);
bool zova_string_equal_str(const ZovaString* a, const char* b);

// First position at or after `start` of a byte or a text; ZOVA_STRING_FAILURE when absent.
size_t zova_string_search_char(const ZovaString* string, char c, size_t start);
size_t zova_string_search_str(const ZovaString* string, const char* needle, size_t start);

// Removes every leading and trailing byte that occurs in `chars` (null: " \n\r\t").
void zova_string_trim(ZovaString* string, const char* chars);
// Keeps the first `index` bytes.
void zova_string_left(ZovaString* string, size_t index);
// Keeps the bytes from position `index` to the end.
void zova_string_right(ZovaString* string, size_t index);
// Keeps at most `size` bytes from position `index`.
void zova_string_mid(ZovaString* string, size_t index, size_t size);

bool zova_string_start_with_str(const ZovaString* string, const char* prefix);
bool zova_string_end_with_str(const ZovaString* string, const char* suffix);
