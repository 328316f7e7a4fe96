/*
 * Compares the MD5 and SHA-256 of several files with fixed reference digests, in both raw and text
 * form. It also checks that failures report the storage error, empty the text output and leave the
 * handle closed and usable. Files are written with the fixture's put_file before the code runs
 * inside run_storage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/digest/md5_calc.h"
#include "toolbox/digest/sha256_calc.h"
#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

// The digests below were computed for pseudo_random_bytes() by an independent
// implementation (Python's hashlib).

struct DigestCase {
    const char* path;
    std::string data;
    const char* md5;
    const char* sha256;
};

// Covers an empty file, inputs shorter than one piece, exactly one 512-byte piece, and several
// pieces: 1000 bytes is one full piece plus 488, and 100 KiB is 200 pieces.
std::vector<DigestCase> digest_cases() {
    return {
        {"/ext/empty", "", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"/ext/digits", "123456789", "25f9e794323b453885f5181f1b624d0b",
         "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
        {"/ext/one", "\xA5", "ab3af8566ddd20d7efc9b314abe90755",
         "6922e93e3827642ce4b883c756b31abf80036649d3614bf5fcb3adda43b8ea32"},
        {"/ext/piece", pseudo_random_bytes(512, 7), "48adb4bfddc9434874b8172dfd7b6265",
         "3aa08f23e8aa9d2176109f93da8bf20f6dfede3bda3013409fbc355cedb20196"},
        {"/ext/r1000", pseudo_random_bytes(1000, 0x12345678), "d217ff9b68fc12e9bf4123b36632f7c4",
         "cbb19333ff7c92a306ea837d06ea7f3feb9f5efa8820b4a9af123770092a0b0a"},
        {"/ext/r100k", pseudo_random_bytes(102400, 0xDEADBEEF), "094d90d9ad9c443670b39bf2b90196cf",
         "d84f94d8c4af813d414d9dd9fc055952d51a5cc694e9aad6c27cb9f7f277c08d"},
    };
}

// A separate hex formatter, so the raw digests are checked without digest_to_hex.
std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char pair[3];
    for(size_t i = 0; i < size; i++) {
        snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

class DigestTest : public ToolboxStorageTest {};

TEST_F(DigestTest, FilesMatchReferenceAndAreLeftClosed) {
    const auto cases = digest_cases();
    for(const auto& c : cases) put_file(c.path, c.data);
    run_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ZovaString* text = zova_string_alloc();
        for(const auto& c : cases) {
            uint8_t md5[MD5_CALC_SIZE];
            uint8_t sha256[SHA256_CALC_SIZE];
            // Starting from FSE_INTERNAL proves the call itself wrote FSE_OK.
            FS_Error error = FSE_INTERNAL;
            EXPECT_TRUE(md5_calc_file(file, c.path, md5, &error)) << c.path;
            EXPECT_EQ(error, FSE_OK);
            EXPECT_EQ(hex(md5, sizeof(md5)), c.md5) << c.path;
            // The same handle is opened again by the next call, which needs it closed here.
            EXPECT_FALSE(storage_file_is_open(file));

            error = FSE_INTERNAL;
            EXPECT_TRUE(sha256_calc_file(file, c.path, sha256, &error)) << c.path;
            EXPECT_EQ(error, FSE_OK);
            EXPECT_EQ(hex(sha256, sizeof(sha256)), c.sha256) << c.path;

            // A null error pointer is accepted, and the reused text must be replaced, not appended
            // to.
            EXPECT_TRUE(md5_string_calc_file(file, c.path, text, nullptr));
            EXPECT_STREQ(zova_string_get_cstr(text), c.md5);
            EXPECT_TRUE(sha256_string_calc_file(file, c.path, text, nullptr));
            EXPECT_STREQ(zova_string_get_cstr(text), c.sha256);
        }
        zova_string_free(text);
        storage_file_free(file);
    });
}

TEST_F(DigestTest, MissingFileFailsWithItsErrorAndLeavesTheHandleUsable) {
    put_file("/ext/digits", "123456789");
    run_storage([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        // "stale" shows that a failed call empties the text.
        ZovaString* text = zova_string_alloc_set_str("stale");
        FS_Error error = FSE_OK;
        uint8_t md5[MD5_CALC_SIZE];
        EXPECT_FALSE(md5_calc_file(file, "/ext/missing", md5, &error));
        EXPECT_EQ(error, FSE_NOT_EXIST);
        EXPECT_FALSE(sha256_string_calc_file(file, "/ext/missing", text, &error));
        EXPECT_EQ(error, FSE_NOT_EXIST);
        EXPECT_STREQ(zova_string_get_cstr(text), "");
        // A path outside any known root gives FSE_INVALID_NAME instead of FSE_NOT_EXIST.
        EXPECT_FALSE(md5_string_calc_file(file, "/nowhere/x", text, &error));
        EXPECT_EQ(error, FSE_INVALID_NAME);

        // The path is not left open: a second handle can still open it.
        EXPECT_TRUE(sha256_string_calc_file(file, "/ext/digits", text, &error));
        // A second handle can open the file only if the digest call did not leave it open.
        File* other = storage_file_alloc(storage);
        EXPECT_TRUE(storage_file_open(other, "/ext/digits", FSAM_READ, FSOM_OPEN_EXISTING));
        storage_file_close(other);
        storage_file_free(other);
        zova_string_free(text);
        storage_file_free(file);
    });
}

} // namespace
