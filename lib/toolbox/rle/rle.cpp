#include "toolbox/rle/rle.h"

#include <cstring>

#include "zova/core/check.h"

namespace {

constexpr uint8_t RLE_LITERAL_FLAG = 0x80;

// A literal run ends before this many equal neighbouring pairs (four equal blocks), which
// are left to a repeat record.
constexpr size_t RLE_LITERAL_EQUAL_PAIRS_MAX = 3;

struct RleBlocks {
    const uint8_t* src;
    size_t count;
    size_t size;

    const uint8_t* at(size_t index) const { return src + index * size; }
    bool equal(size_t a, size_t b) const { return memcmp(at(a), at(b), size) == 0; }
};

// Number of blocks from `start` equal to the block at `start` (itself included), capped.
size_t rle_count_repeats(const RleBlocks& blocks, size_t start) {
    size_t count = 1;
    while(count < RLE_MAX_RUN && start + count < blocks.count && blocks.equal(start, start + count)) {
        count++;
    }
    return count;
}

// Length of the literal run from `start`: a block that differs from its successor (or has
// none) joins the run together with the equal pairs pending before it.
size_t rle_count_literals(const RleBlocks& blocks, size_t start) {
    size_t run = 0;
    size_t pending = 0;
    for(size_t i = start; i < blocks.count; i++) {
        if(i + 1 < blocks.count && blocks.equal(i, i + 1)) {
            if(++pending == RLE_LITERAL_EQUAL_PAIRS_MAX) break;
        } else {
            if(run + pending + 1 > RLE_MAX_RUN) break;
            run += pending + 1;
            pending = 0;
        }
    }
    // A literal run starts where fewer than three blocks repeat, so it always takes at least
    // its first block; keep that true even for a cap reached on pending pairs.
    return run > 0 ? run : 1;
}

} // namespace

bool rle_compress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t block_size,
    size_t* result_len) {
    zova_check(src || src_len == 0);
    zova_check(dest);
    zova_check(result_len);
    zova_check(block_size > 0);
    zova_check(dest_len > src_len);

    const RleBlocks blocks{src, src_len / block_size, block_size};
    size_t out = 0;
    size_t block = 0;
    *result_len = 0;
    while(block < blocks.count) {
        size_t count = rle_count_repeats(blocks, block);
        bool repeat = count >= 3;
        if(!repeat) count = rle_count_literals(blocks, block);

        const size_t payload = (repeat ? 1 : count) * block_size;
        if(out + 1 + payload >= dest_len) return false;
        dest[out++] = static_cast<uint8_t>(repeat ? count : (RLE_LITERAL_FLAG | count));
        memcpy(dest + out, blocks.at(block), payload);
        out += payload;
        block += count;
    }
    *result_len = out;
    return true;
}

bool rle_decompress(
    const uint8_t* src,
    size_t src_len,
    uint8_t* dest,
    size_t dest_len,
    size_t block_size,
    size_t* result_len) {
    zova_check(src || src_len == 0);
    zova_check(dest || dest_len == 0);
    zova_check(result_len);
    zova_check(block_size > 0);

    size_t in = 0;
    size_t out = 0;
    *result_len = 0;
    while(in < src_len) {
        const uint8_t control = src[in++];
        const size_t count = control & ~RLE_LITERAL_FLAG;
        const bool literal = control & RLE_LITERAL_FLAG;
        const size_t payload = (literal ? count : 1) * block_size;
        if(count == 0 || src_len - in < payload || (dest_len - out) / block_size < count) return false;
        if(literal) {
            memcpy(dest + out, src + in, payload);
            out += payload;
        } else {
            for(size_t i = 0; i < count; i++, out += block_size) memcpy(dest + out, src + in, block_size);
        }
        in += payload;
    }
    *result_len = out;
    return true;
}
