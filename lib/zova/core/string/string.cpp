/*
 * Implements ZovaString on the zova heap as a data pointer, a byte count and a buffer capacity.
 * Every edit goes through string_replace_tail, which grows the buffer by doubling from 16 bytes
 * and copes with source text that lies inside the string's own buffer. Formatting goes through
 * string_format_at, which writes into a 256-byte stack buffer first and, for longer output, falls
 * back to a fresh heap buffer. Comparisons, equality and searches work on a string_view over data
 * and size, so bytes are counted up to size rather than up to a zero; cuts either reuse the
 * replace path or just move the terminator.
 */
#include "zova/core/string/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

// Every growth path keeps size below capacity, so data[size] always has room for the terminator.
struct ZovaString {
    char* data;       // always zero-terminated
    size_t size;      // bytes before the terminator
    size_t capacity;  // bytes of `data`, terminator included
};

namespace {

// Smallest buffer, and the base from which string_capacity_for doubles.
constexpr size_t kInitialCapacity = 16;
constexpr const char* kDefaultTrim = " \n\r\t";

std::string_view string_view_of(const ZovaString* string) {
    return {string->data, string->size};
}

// Doubles from the larger of current and 16 until the result exceeds size, leaving one byte for
// the terminator: current 16 and size 40 go 16 → 32 → 64, giving 64.
size_t string_capacity_for(size_t current, size_t size) {
    size_t capacity = std::max(current, kInitialCapacity);
    while(capacity <= size) capacity *= 2;
    return capacity;
}

// Makes room for `size` bytes plus the terminator.
void string_reserve(ZovaString* string, size_t size) {
    // Strictly below, because of the terminator: with capacity 16, at most 15 bytes fit.
    if(size < string->capacity) return;
    string->capacity = string_capacity_for(string->capacity, size);
    // Growth may move the buffer, which is why string_replace_tail turns an inside pointer into an
    // offset before calling this.
    string->data = static_cast<char*>(zova_realloc(string->data, string->capacity));
}

void string_resize(ZovaString* string, size_t size) {
    string->size = size;
    // Callers must already have reserved size + 1 bytes.
    string->data[size] = '\0';
}

// Replaces bytes [from, end) with `length` bytes of `text`, which may point into the string.
void string_replace_tail(ZovaString* string, size_t from, const char* text, size_t length) {
    // A source inside the buffer (set_str from get_cstr() + 2, or cat of a string with itself) is
    // kept as an offset, because the reserve below may reallocate and leave the old pointer
    // dangling.
    const bool inside = text >= string->data && text < string->data + string->capacity;
    const size_t text_offset = inside ? static_cast<size_t>(text - string->data) : 0;
    string_reserve(string, from + length);
    if(inside) text = string->data + text_offset;
    // memmove because source and target may overlap: right(2) on "abcdef" moves 4 bytes from data
    // + 2 to data.
    memmove(string->data + from, text, length);
    string_resize(string, from + length);
}

int string_format_at(ZovaString* string, size_t from, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Formats into the string from byte `from` on. The arguments may point into the string itself
// ("%s/%s" with the string's own text), so the text is formatted aside first. On a format
// error the string is left unchanged.
int string_format_at(ZovaString* string, size_t from, const char* format, va_list args) {
    zova_check(format != nullptr);
    char local[256];
    // The args are copied so the original list stays unread for the second vsnprintf on the long
    // path.
    va_list copy;
    va_copy(copy, args);
    // vsnprintf returns the full length even when local is too small, and that length picks the
    // path below.
    const int length = vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    // On a format error nothing has touched the string yet.
    if(length < 0) return length;
    const size_t size = static_cast<size_t>(length);
    // Below 256 means the text and its terminator fit in local, so copying it in afterwards cannot
    // disturb arguments that pointed into the string.
    if(size < sizeof(local)) {
        string_replace_tail(string, from, local, size);
        return length;
    }
    // A long text goes straight into a new buffer while the old one is still intact.
    const size_t capacity = string_capacity_for(string->capacity, from + size);
    auto* fresh = static_cast<char*>(zova_malloc(capacity));
    memcpy(fresh, string->data, from);
    // The capacity exceeds from + size, so the full text and its terminator fit, and size needs no
    // separate resize afterwards.
    vsnprintf(fresh + from, capacity - from, format, args);
    zova_free(string->data);
    string->data = fresh;
    string->capacity = capacity;
    string->size = from + size;
    return length;
}

}  // namespace

ZovaString* zova_string_alloc(void) {
    auto* string = static_cast<ZovaString*>(zova_malloc(sizeof(ZovaString)));
    string->data = static_cast<char*>(zova_malloc(kInitialCapacity));
    string->capacity = kInitialCapacity;
    string->size = 0;
    return string;
}

ZovaString* zova_string_alloc_set_str(const char* cstr) {
    ZovaString* string = zova_string_alloc();
    zova_string_set_str(string, cstr);
    return string;
}

ZovaString* zova_string_alloc_printf(const char* format, ...) {
    ZovaString* string = zova_string_alloc();
    va_list args;
    va_start(args, format);
    zova_string_vprintf(string, format, args);
    va_end(args);
    return string;
}

void zova_string_free(ZovaString* string) {
    zova_check(string != nullptr);
    zova_free(string->data);
    zova_free(string);
}

void zova_string_reset(ZovaString* string) {
    string_resize(string, 0);
}

void zova_string_set(ZovaString* string, const ZovaString* source) {
    zova_check(source != nullptr);
    // Setting a string from itself changes nothing; any other source inside the buffer is handled
    // by string_replace_tail.
    if(string == source) return;
    string_replace_tail(string, 0, source->data, source->size);
}

void zova_string_set_str(ZovaString* string, const char* cstr) {
    zova_check(cstr != nullptr);
    string_replace_tail(string, 0, cstr, strlen(cstr));
}

int zova_string_printf(ZovaString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = zova_string_vprintf(string, format, args);
    va_end(args);
    return length;
}

int zova_string_cat_printf(ZovaString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = zova_string_cat_vprintf(string, format, args);
    va_end(args);
    return length;
}

int zova_string_vprintf(ZovaString* string, const char* format, va_list args) {
    return string_format_at(string, 0, format, args);
}

int zova_string_cat_vprintf(ZovaString* string, const char* format, va_list args) {
    // Appending formats from the current end and keeps the first size bytes.
    return string_format_at(string, string->size, format, args);
}

void zova_string_cat(ZovaString* string, const ZovaString* other) {
    zova_check(other != nullptr);
    // When other is the string itself, its data lies inside the buffer and its size is read before
    // growth, so the text doubles: 10000 bytes become 20000.
    string_replace_tail(string, string->size, other->data, other->size);
}

void zova_string_cat_str(ZovaString* string, const char* cstr) {
    zova_check(cstr != nullptr);
    string_replace_tail(string, string->size, cstr, strlen(cstr));
}

void zova_string_push_back(ZovaString* string, char c) {
    // Reserves size + 1, writes the byte at the old end, then moves the terminator one place on.
    string_reserve(string, string->size + 1);
    string->data[string->size] = c;
    string_resize(string, string->size + 1);
}

// Any edit that grows or reformats the string may replace data, so the returned pointer lasts only
// until then.
const char* zova_string_get_cstr(const ZovaString* string) {
    return string->data;
}

size_t zova_string_size(const ZovaString* string) {
    return string->size;
}

bool zova_string_empty(const ZovaString* string) {
    return string->size == 0;
}

char zova_string_get_char(const ZovaString* string, size_t index) {
    zova_check(index < string->size);
    return string->data[index];
}

int zova_string_cmp(const ZovaString* a, const ZovaString* b) {
    // char_traits<char> compares bytes as unsigned, and the result is reduced to -1, 0 or 1.
    const int order = string_view_of(a).compare(string_view_of(b));
    return (order > 0) - (order < 0);
}

int zova_string_cmp_str(const ZovaString* a, const char* b) {
    zova_check(b != nullptr);
    // b is read as a C string, so it ends at its first zero byte.
    const int order = string_view_of(a).compare(b);
    return (order > 0) - (order < 0);
}

bool zova_string_equal(const ZovaString* a, const ZovaString* b) {
    return string_view_of(a) == string_view_of(b);
}

bool zova_string_equal_str(const ZovaString* a, const char* b) {
    zova_check(b != nullptr);
    return string_view_of(a) == b;
}

size_t zova_string_search_char(const ZovaString* string, char c, size_t start) {
    const size_t position = string_view_of(string).find(c, start);
    // A start past the end finds nothing: start 100 on a 16-byte string gives ZOVA_STRING_FAILURE.
    return position == std::string_view::npos ? ZOVA_STRING_FAILURE : position;
}

size_t zova_string_search_str(const ZovaString* string, const char* needle, size_t start) {
    zova_check(needle != nullptr);
    const size_t position = string_view_of(string).find(needle, start);
    return position == std::string_view::npos ? ZOVA_STRING_FAILURE : position;
}

void zova_string_trim(ZovaString* string, const char* chars) {
    // A null set means the default whitespace set.
    const std::string_view set = chars ? chars : kDefaultTrim;
    const std::string_view text = string_view_of(string);
    const size_t first = text.find_first_not_of(set);
    // Only bytes from the set: the string becomes empty.
    if(first == std::string_view::npos) {
        string_resize(string, 0);
        return;
    }
    const size_t last = text.find_last_not_of(set);
    // first and last bound the kept run: "--x-y--" trimmed by "-" gives first 2 and last 4, so
    // mid(2, 3) keeps "x-y".
    zova_string_mid(string, first, last - first + 1);
}

void zova_string_left(ZovaString* string, size_t index) {
    // An index at or past the size keeps everything.
    if(index < string->size) string_resize(string, index);
}

void zova_string_right(ZovaString* string, size_t index) {
    if(index >= string->size) {
        string_resize(string, 0);
        return;
    }
    // Moves the tail to the front through the overlap-safe replace path.
    string_replace_tail(string, 0, string->data + index, string->size - index);
}

void zova_string_mid(ZovaString* string, size_t index, size_t size) {
    // right drops the first index bytes, then left cuts to size: mid(4, 10) on "abcdef" keeps
    // "ef", and left leaves it as it is.
    zova_string_right(string, index);
    zova_string_left(string, size);
}

bool zova_string_start_with_str(const ZovaString* string, const char* prefix) {
    zova_check(prefix != nullptr);
    return string_view_of(string).starts_with(prefix);
}

bool zova_string_end_with_str(const ZovaString* string, const char* suffix) {
    zova_check(suffix != nullptr);
    return string_view_of(string).ends_with(suffix);
}
