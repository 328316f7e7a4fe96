/*
 * Tests the record returned by version_get. It checks the magic and the layout numbers, an
 * eight-digit lower-case hex hash, a date shaped 9999-99-99, a non-empty branch and version, and
 * the "Official" firmware origin. It also checks that every accessor given a null record returns
 * the same value as the record itself.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether `text` fits `pattern`: "9" a decimal digit, "x" a lower-case hexadecimal digit, any
// other character itself.
bool matches(const std::string& text, const std::string& pattern) {
    // A length mismatch fails at once, so "xxxxxxxx" requires exactly eight characters.
    if(text.size() != pattern.size()) return false;
    for(size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        // An upper-case letter fails an 'x' position, so "ABCDEF12" does not match while
        // "abcdef12" does.
        bool ok = pattern[i] == '9'   ? digit
                  : pattern[i] == 'x' ? digit || (c >= 'a' && c <= 'f')
                                      : c == pattern[i];
        if(!ok) return false;
    }
    return true;
}

}  // namespace

TEST(VersionTest, RecordCarriesTagLayoutAndWellFormedBuildValues) {
    const Version* v = version_get();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->magic, 0xBE40u);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 1u);
    EXPECT_TRUE(matches(version_get_githash(v), "xxxxxxxx")) << version_get_githash(v);
    EXPECT_TRUE(matches(version_get_builddate(v), "9999-99-99")) << version_get_builddate(v);
    EXPECT_STRNE(version_get_gitbranch(v), "");
    EXPECT_STRNE(version_get_version(v), "");
    EXPECT_STREQ(version_get_firmware_origin(v), "Official");
}

// The record and the null fallbacks are built from the same macros, so the strings must compare
// equal.
TEST(VersionTest, NullRecordGivesThisBuildsValuesAndACleanFlag) {
    const Version* v = version_get();
    EXPECT_STREQ(version_get_githash(nullptr), v->git_hash);
    EXPECT_STREQ(version_get_gitbranch(nullptr), v->git_branch);
    EXPECT_STREQ(version_get_builddate(nullptr), v->build_date);
    EXPECT_STREQ(version_get_version(nullptr), v->version);
    EXPECT_EQ(version_get_target(nullptr), v->target);
    // Holds whatever the build's dirty state, because the null path returns a fixed false.
    EXPECT_FALSE(version_get_dirty_flag(nullptr));
    EXPECT_STREQ(version_get_firmware_origin(nullptr), v->firmware_origin);
    EXPECT_STREQ(version_get_git_origin(nullptr), v->git_origin);
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
    EXPECT_STREQ(version_get_gitbranchnum(v), "0");
}
