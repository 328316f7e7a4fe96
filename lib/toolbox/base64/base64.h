// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>

// Characters that base64_encode writes for `size` bytes, not counting the terminating zero.
size_t base64_encode_size(size_t size);

// Encodes `size` bytes as zero-terminated text into `text`. Returns false, writing nothing,
// when text_size is smaller than base64_encode_size(size) + 1.
bool base64_encode(const void* data, size_t size, char* text, size_t text_size);

// Bytes that base64_decode yields for a well-formed text of `length` characters ending as
// given in `text` (padding taken off); 0 when the length is not a multiple of 4.
size_t base64_decode_size(const char* text, size_t length);

// Decodes `length` characters of `text` into `data`. Returns false when the text is not
// well-formed (length not a multiple of 4, a character outside the alphabet, misplaced
// padding or non-zero bits after the last byte) or does not fit in data_size bytes; on
// success *result_len is the number of bytes written.
bool base64_decode(const char* text, size_t length, uint8_t* data, size_t data_size, size_t* result_len);
