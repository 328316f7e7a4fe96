// Block run-length coding, as used for display frames.
//
// The coded form is a sequence of records over blocks of `block_size` bytes:
// - a control byte with bit 7 set starts a literal run: its low 7 bits (1-127) say how many
//   blocks follow unchanged;
// - a control byte with bit 7 clear is a repeat: one block follows, to be repeated as many
//   times (1-127) as the byte says.
#pragma once

#include <cstddef>
#include <cstdint>

#define RLE_MAX_RUN 127

// Encodes the whole blocks of `src` into `dest`. dest_len must be larger than src_len.
// Returns false, with *result_len = 0, when a record would reach dest_len; on success
// *result_len is the number of bytes written. A trailing partial block is not encoded.
bool rle_compress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t block_size,
    size_t* result_len);

// Decodes records made by rle_compress. Returns false, with *result_len = 0, on a truncated
// or malformed record (a run of 0 blocks) or when the output would not fit in dest_len;
// on success *result_len is the number of bytes written.
bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t block_size,
    size_t* result_len);
