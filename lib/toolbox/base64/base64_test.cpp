/*
 * Checks the base64 calls through their public interface: the size helpers, encoding into a
 * terminated buffer, strict decoding and the fatal checks on null pointers. Outputs are first
 * filled with marker values ('X', 99, "unset"), so a call that writes nothing, or writes when it
 * should fail, shows up. The death test runs each call in a child process and expects the crash
 * exit status together with the check message.
 */
#include "toolbox/base64/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// The test vectors of RFC 4648, section 10.
const struct {
    const char* data;
    const char* text;
} rfc4648_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

// Encode gets exactly length + 1 bytes, so the terminator must fit with no spare room, and decode
// gets exactly `size` bytes. For "fo": size 2, text "Zm8=", length 4, base64_encode_size(2) is 4.
TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    for(const auto& v : rfc4648_vectors) {
        const size_t size = strlen(v.data);
        const size_t length = strlen(v.text);
        EXPECT_EQ(base64_encode_size(size), length) << v.data;
        // 16 bytes hold the longest text (8 characters) plus its terminator. The 'X' fill means a
        // terminator that was never written does not go unnoticed.
        char text[16];
        memset(text, 'X', sizeof(text));
        ASSERT_TRUE(base64_encode(v.data, size, text, length + 1)) << v.data;
        EXPECT_STREQ(text, v.text);

        EXPECT_EQ(base64_decode_size(v.text, length), size) << v.text;
        uint8_t data[8];
        // 99 shows whether decode sets *decoded even for the empty vector, where it must become 0.
        size_t decoded = 99;
        ASSERT_TRUE(base64_decode(v.text, length, data, size, &decoded)) << v.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), decoded), v.data);
    }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
    uint8_t bytes[256];
    // Descending values 255 down to 0, so the 256-byte case holds every byte value exactly once.
    for(int i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(255 - i);
    // 254, 255 and 256 leave 2, 0 and 1 bytes over a multiple of 3. That gives one '=', no padding
    // and two '=' respectively.
    for(size_t size : {size_t{254}, size_t{255}, size_t{256}}) {
        std::string text(base64_encode_size(size) + 1, '\0');
        ASSERT_TRUE(base64_encode(bytes, size, text.data(), text.size()));
        // Cut to the C-string length, so the size and alphabet checks see exactly what came before
        // the terminator.
        text.resize(strlen(text.c_str()));
        EXPECT_EQ(text.size(), base64_encode_size(size));
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
        uint8_t back[256];
        size_t decoded = 0;
        // Decode gets all 256 bytes of room, more than `size`, so *decoded must report the real
        // count rather than the room given.
        ASSERT_TRUE(base64_decode(text.c_str(), base64_encode_size(size), back, sizeof(back), &decoded));
        ASSERT_EQ(decoded, size);
        EXPECT_EQ(memcmp(back, bytes, size), 0);
    }
}

// 3 bytes encode to 4 characters. A 4-byte buffer leaves no room for the terminator, so encode
// fails and must leave the buffer as it was; 5 bytes are enough.
TEST(Base64Test, EncodeNeedsRoomForTheTerminator) {
    char text[8] = "unset";
    EXPECT_FALSE(base64_encode("foo", 3, text, 4));
    EXPECT_STREQ(text, "unset");
    EXPECT_TRUE(base64_encode("foo", 3, text, 5));
}

TEST(Base64Test, DecodeRejectsMalformedText) {
    const char* bad[] = {
        "Zm9",       // not a multiple of 4
        "Zm9vY",     // ditto
        "Zm9v!A==",  // outside the alphabet
        "Zm 9v",     // blank
        "Zm9-",      // URL-safe alphabet
        "Zg==Zm9v",  // padding before the end
        "Z===",      // too much padding
        "Zm=v",      // padding in the middle of a group
        "=Zm9",      // ditto
        "Zh==",      // bits after the last byte
        "Zm9=",      // ditto
    };
    // Every malformed text must fail and also reset *decoded from 99 to 0.
    for(const char* text : bad) {
        uint8_t data[16];
        size_t decoded = 99;
        EXPECT_FALSE(base64_decode(text, strlen(text), data, sizeof(data), &decoded)) << text;
        EXPECT_EQ(decoded, 0u) << text;
    }
    // A zero byte inside the given length is a character like any other.
    uint8_t data[16];
    size_t decoded = 0;
    // The length 4 covers the zero byte, so the decoder must reject it as a character instead of
    // stopping there as at a string end.
    EXPECT_FALSE(base64_decode("Zm\0v", 4, data, sizeof(data), &decoded));
}

TEST(Base64Test, DecodeNeedsRoomForTheBytes) {
    uint8_t data[6];
    size_t decoded = 99;
    // "Zm9vYmFy" decodes to 6 bytes, one more than the 5 given; "Zm9vYmE=" decodes to exactly 5.
    EXPECT_FALSE(base64_decode("Zm9vYmFy", 8, data, 5, &decoded));
    EXPECT_EQ(decoded, 0u);
    EXPECT_TRUE(base64_decode("Zm9vYmE=", 8, data, 5, &decoded));
    EXPECT_EQ(decoded, 5u);
}

TEST(Base64DeathTest, NullPointersAreFatal) {
    char text[8];
    uint8_t data[8];
    size_t decoded = 0;
    const auto crash = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    EXPECT_EXIT(base64_encode(nullptr, 1, text, sizeof(text)), crash, "zova_check failed");
    EXPECT_EXIT(base64_encode("a", 1, nullptr, 8), crash, "zova_check failed");
    EXPECT_EXIT(base64_decode(nullptr, 4, data, sizeof(data), &decoded), crash, "zova_check failed");
    EXPECT_EXIT(base64_decode("Zm9v", 4, data, sizeof(data), nullptr), crash, "zova_check failed");
}

} // namespace
