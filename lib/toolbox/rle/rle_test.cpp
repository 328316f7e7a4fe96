/*
 * Tests the block run-length coder. A table of exact encodings shows when blocks become repeat
 * records or literal runs, or are dropped. Further cases cover a whole display frame, the
 * output-size limit, a seeded round trip through the decoder, malformed coded input and fatal
 * misuse. Helpers build byte vectors from repeats, concatenation and counting sequences.
 */
#include "toolbox/rle/rle.h"

#include <gtest/gtest.h>

#include <vector>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses with an output buffer of src size + extra; empty result on failure.
bool compress(const Bytes& src, size_t block_size, Bytes* out, size_t extra = 64) {
    // The buffer is filled with 0xEE and len is set to 99, so a failure is visible: len becomes 0
    // and the resize leaves `out` empty.
    Bytes dest(src.size() + extra, 0xEE);
    size_t len = 99;
    bool ok = rle_compress(src.data(), src.size(), dest.data(), dest.size(), block_size, &len);
    dest.resize(len);
    *out = dest;
    return ok;
}

Bytes repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for(const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Distinct neighbours: 0, 1, 2, ...
Bytes counting(size_t count, uint8_t from = 0) {
    Bytes bytes;
    // The uint8_t cast wraps past 255.
    for(size_t i = 0; i < count; i++) bytes.push_back(static_cast<uint8_t>(from + i));
    return bytes;
}

TEST(RleTest, EncodesRepeatsAndLiteralRuns) {
    struct Case {
        const char* name;
        Bytes src;
        size_t block_size;
        Bytes expected;
    };
    const Bytes block = {1, 2, 3, 4};
    // In "four equal end the literal run", the literal scan takes the 1, then counts three equal
    // pairs among the 2s and stops. So the 1 becomes a one-block literal, the four 2s a repeat of
    // 4, and the 3 another literal. With only three 2s, the two pending pairs join the run, giving
    // one literal of 5.
    const Case cases[] = {
        {"four equal blocks", concat({block, block, block, block}), 4, concat({{4}, block})},
        {"three equal", {7, 7, 7}, 1, {3, 7}},
        {"two equal stay literal", {7, 7}, 1, {0x82, 7, 7}},
        {"distinct", {1, 2, 3}, 1, {0x83, 1, 2, 3}},
        {"pair then distinct", {5, 5, 6}, 1, {0x83, 5, 5, 6}},
        {"three equal inside a literal run", {1, 2, 2, 2, 3}, 1, {0x85, 1, 2, 2, 2, 3}},
        {"four equal end the literal run", {1, 2, 2, 2, 2, 3}, 1, {0x81, 1, 4, 2, 0x81, 3}},
        {"repeat at the end", {1, 2, 2, 2, 2}, 1, {0x81, 1, 4, 2}},
        {"blocks compare whole", {1, 2, 1, 2, 1, 3, 1, 3}, 2, {0x84, 1, 2, 1, 2, 1, 3, 1, 3}},
        {"partial block dropped", {9, 9, 9, 9, 9, 9, 9}, 2, {3, 9, 9}},
        {"only a partial block", {1, 2, 3}, 4, {}},
        {"empty", {}, 3, {}},
        {"repeats capped at 127", repeat(8, 300), 1, {127, 8, 127, 8, 46, 8}},
        {"short tail after a capped repeat", repeat(8, 129), 1, {127, 8, 0x82, 8, 8}},
        {"literals capped at 127", counting(200), 1,
         concat({{0xFF}, counting(127), {0x80 | 73}, counting(73, 127)})},
    };
    // The 300 repeats split as 127 + 127 + 46. Of 129 repeats, the last two are fewer than three
    // and become literal 0x82. The 200 distinct bytes split as 127 (0xFF) + 73.
    for(const auto& c : cases) {
        Bytes out;
        EXPECT_TRUE(compress(c.src, c.block_size, &out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(RleTest, AOneColourFrontFrameIsTenRepeatRecords) {
    Bytes frame;
    // The frame is 1152 three-byte blocks of one colour: nine full repeats of 127 plus a repeat of
    // 9, each record four bytes, 40 bytes in all.
    for(int i = 0; i < 72 * 16; i++) frame.insert(frame.end(), {0x10, 0x20, 0x30});
    Bytes expected;
    for(int i = 0; i < 9; i++) expected.insert(expected.end(), {127, 0x10, 0x20, 0x30});
    expected.insert(expected.end(), {9, 0x10, 0x20, 0x30});
    Bytes out;
    EXPECT_TRUE(compress(frame, 3, &out));
    EXPECT_EQ(out.size(), 40u);
    EXPECT_EQ(out, expected);
}

TEST(RleTest, FailsWhenARecordWouldReachTheOutputSize) {
    const Bytes src = {1, 2, 3, 4};  // one literal record of 5 bytes
    Bytes dest(6, 0);
    size_t len = 99;
    // With dest_len 5, the 5-byte record gives out + 1 + 4 = 5, which reaches the limit and fails;
    // 6 lets it through.
    EXPECT_FALSE(rle_compress(src.data(), src.size(), dest.data(), 5, 1, &len));
    EXPECT_EQ(len, 0u);
    len = 99;
    EXPECT_TRUE(rle_compress(src.data(), src.size(), dest.data(), 6, 1, &len));
    EXPECT_EQ(len, 5u);

    // 129 distinct blocks: a record of 128 bytes fits in 130, the next one (3 bytes) does not.
    const Bytes longer = counting(129);
    Bytes big(132, 0);
    len = 99;
    // The first record ends at 128. The second needs 128 + 1 + 2 = 131, which reaches 130 but
    // stays under 132.
    EXPECT_FALSE(rle_compress(longer.data(), longer.size(), big.data(), 130, 1, &len));
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(rle_compress(longer.data(), longer.size(), big.data(), 132, 1, &len));
    EXPECT_EQ(len, 131u);
}

TEST(RleTest, RoundTripThroughTheDecoder) {
    // Runs of random lengths over a few values, so repeats, pairs and literals all occur.
    uint32_t x = 0x2468ACE1;
    // A fixed-seed xorshift makes the data the same on every run.
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for(size_t block_size : {1, 2, 3, 4}) {
        Bytes src;
        while(src.size() < 6400) {
            Bytes unit(block_size);
            for(auto& b : unit) b = static_cast<uint8_t>(next() % 3);
            // One run in eight is long (0 to 299 copies) and the others are 1 to 3, so repeat
            // records of many lengths appear.
            size_t run = next() % 8 == 0 ? next() % 300 : 1 + next() % 3;
            for(size_t i = 0; i < run; i++) src.insert(src.end(), unit.begin(), unit.end());
        }
        src.resize(6400 + 1);  // a partial block at the end for every block size but 1
        if(block_size == 1) {
            for(auto& b : src) b = static_cast<uint8_t>(next());  // noise: literal runs only
        }
        // A literal record adds one byte per 127 blocks, which this margin covers. It also keeps
        // dest_len above src_len, as the encoder requires.
        Bytes coded(src.size() + src.size() / 64 + 8);
        size_t coded_len = 0;
        ASSERT_TRUE(rle_compress(src.data(), src.size(), coded.data(), coded.size(), block_size, &coded_len))
            << block_size;
        if(block_size > 1) {
            EXPECT_LT(coded_len, src.size());
        }

        Bytes decoded(src.size());
        size_t decoded_len = 0;
        ASSERT_TRUE(rle_decompress(coded.data(), coded_len, decoded.data(), decoded.size(), block_size, &decoded_len));
        // The decoder returns only whole blocks, so the comparison uses the prefix without the
        // partial block: 6401 bytes give 6400 for sizes 2 and 4, and 6399 for size 3.
        const size_t whole = src.size() / block_size * block_size;
        ASSERT_EQ(decoded_len, whole) << block_size;
        decoded.resize(whole);
        EXPECT_EQ(decoded, Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(whole))) << block_size;
    }
}

TEST(RleTest, DecoderRejectsMalformedInput) {
    struct Case {
        const char* name;
        Bytes coded;
        size_t dest_len;
    };
    // "repeat without its block" consumes the three-block literal, then finds control 4 with no
    // block after it. The last two cases need 17 and 3 blocks where only 16 and 2 fit.
    const Case cases[] = {
        {"repeat of zero", {0, 5}, 16},
        {"literal of zero", {0x80}, 16},
        {"truncated literal", {0x83, 1, 2}, 16},
        {"repeat without its block", {0x83, 1, 2, 3, 4}, 16},
        {"repeat larger than the output", {17, 5}, 16},
        {"literal larger than the output", {0x83, 1, 2, 3}, 2},
    };
    for(const auto& c : cases) {
        Bytes dest(c.dest_len);
        size_t len = 99;
        EXPECT_FALSE(rle_decompress(c.coded.data(), c.coded.size(), dest.data(), dest.size(), 1, &len)) << c.name;
        EXPECT_EQ(len, 0u) << c.name;
    }
}

TEST(RleDeathTest, MisuseIsFatal) {
    Bytes src(8, 1);
    Bytes dest(8, 0);
    size_t len = 0;
    const auto crash = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    // Here dest_len 8 is not larger than src_len 8, which the encoder rejects. The calls that
    // follow use a zero block size, a null source with a nonzero length, and a null result
    // pointer.
    EXPECT_EXIT(rle_compress(src.data(), 8, dest.data(), 8, 1, &len), crash, "zova_check failed");
    EXPECT_EXIT(rle_compress(src.data(), 4, dest.data(), 8, 0, &len), crash, "zova_check failed");
    EXPECT_EXIT(rle_compress(nullptr, 4, dest.data(), 8, 1, &len), crash, "zova_check failed");
    EXPECT_EXIT(rle_compress(src.data(), 4, dest.data(), 8, 1, nullptr), crash, "zova_check failed");
}

} // namespace
