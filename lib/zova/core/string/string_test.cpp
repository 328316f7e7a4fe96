/*
 * Tests ZovaString, reading contents back through text(), which builds a std::string from data and
 * size. One test grows a string through every capacity step, formats into it (including from its
 * own text), runs a table of trims and cuts, and finally checks that the free heap is back where
 * it started. Another checks searches, prefix and suffix tests, and a table of orderings against
 * both the string and the C-string comparison. A death test expects a zova_check crash with exit
 * code 86 for an index past the end.
 */
#include "zova/core/string/string.h"

#include <gtest/gtest.h>

#include <string>

#include "zova/core/memmgr/memmgr.h"

// The kernel is not started here: the whole test is the single flow before start, where the
// heap may be used from the test thread.
namespace {

std::string text(const ZovaString* string) {
    return {zova_string_get_cstr(string), zova_string_size(string)};
}

TEST(ZovaStringTest, GrowthFormattingAndEditing) {
    // Taken before any allocation; compared at the end to catch a buffer that any path, including
    // the long format path that swaps buffers, failed to free.
    const size_t heap_before = memmgr_get_free_heap();
    ZovaString* s = zova_string_alloc();
    EXPECT_TRUE(zova_string_empty(s));
    EXPECT_STREQ(zova_string_get_cstr(s), "");

    // Growth past every capacity step, one byte at a time and in blocks.
    std::string expected;
    // 300 single bytes take the capacity 16 → 32 → … → 512; the 5000-byte block then needs 8192.
    for(int i = 0; i < 300; i++) {
        zova_string_push_back(s, static_cast<char>('a' + i % 26));
        expected.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(text(s), expected);
    const std::string block(5000, 'z');
    zova_string_cat_str(s, block.c_str());
    EXPECT_EQ(text(s), expected + block);

    // Formatting: short, long, appended, and from the string's own text.
    EXPECT_EQ(zova_string_printf(s, "%s=%d", "x", 42), 4);
    EXPECT_EQ(text(s), "x=42");
    // The slash plus a five-wide field: 6 bytes.
    EXPECT_EQ(zova_string_cat_printf(s, "/%05.1f", 2.25), 6);
    EXPECT_EQ(text(s), "x=42/002.2");
    // Arguments point into s itself; the short path formats aside before s changes.
    zova_string_printf(s, "%s/%s", zova_string_get_cstr(s), "y");
    EXPECT_EQ(text(s), "x=42/002.2/y");
    zova_string_cat_printf(s, "|%s", zova_string_get_cstr(s));
    EXPECT_EQ(text(s), "x=42/002.2/y|x=42/002.2/y");
    // Both texts exceed the 256-byte stack buffer and take the long path; the second reads the old
    // buffer while it fills a fresh one.
    zova_string_printf(s, "%s", block.c_str());
    zova_string_cat_printf(s, "%s", zova_string_get_cstr(s));
    EXPECT_EQ(text(s), block + block);
    // A string appended to itself: 10000 bytes become 20000, four blocks.
    zova_string_cat(s, s);
    EXPECT_EQ(zova_string_size(s), 4 * block.size());

    ZovaString* other = zova_string_alloc_printf("%d-%s", 7, "seven");
    zova_string_set(s, other);
    EXPECT_TRUE(zova_string_equal(s, other));
    // Offset 2 of "7-seven" is "seven", taken from inside the buffer being replaced.
    zova_string_set_str(s, zova_string_get_cstr(s) + 2);  // from its own text
    EXPECT_EQ(text(s), "seven");
    zova_string_cat_str(s, zova_string_get_cstr(s));
    EXPECT_EQ(text(s), "sevenseven");
    zova_string_reset(s);
    EXPECT_TRUE(zova_string_empty(s));

    // Trims and cuts.
    struct Edit {
        const char* input;
        void (*edit)(ZovaString*);
        const char* output;
    };
    const Edit edits[] = {
        {"  \t hello world \r\n", [](ZovaString* t) { zova_string_trim(t, nullptr); }, "hello world"},
        {" \n\t ", [](ZovaString* t) { zova_string_trim(t, nullptr); }, ""},
        {"--x-y--", [](ZovaString* t) { zova_string_trim(t, "-"); }, "x-y"},
        {"abcdef", [](ZovaString* t) { zova_string_left(t, 2); }, "ab"},
        {"abcdef", [](ZovaString* t) { zova_string_left(t, 10); }, "abcdef"},
        {"abcdef", [](ZovaString* t) { zova_string_right(t, 2); }, "cdef"},
        {"abcdef", [](ZovaString* t) { zova_string_right(t, 6); }, ""},
        {"abcdef", [](ZovaString* t) { zova_string_mid(t, 1, 3); }, "bcd"},
        {"abcdef", [](ZovaString* t) { zova_string_mid(t, 4, 10); }, "ef"},
        {"abcdef", [](ZovaString* t) { zova_string_mid(t, 9, 1); }, ""},
    };
    // Each edit starts from a freshly set input in the same string, which also exercises buffer
    // reuse.
    for(const Edit& e : edits) {
        zova_string_set_str(s, e.input);
        e.edit(s);
        EXPECT_EQ(text(s), e.output) << e.input;
    }

    zova_string_free(other);
    zova_string_free(s);
    // Equal again only if both strings released their buffers and handles.
    EXPECT_EQ(memmgr_get_free_heap(), heap_before);
}

TEST(ZovaStringTest, ComparisonsAndSearches) {
    ZovaString* s = zova_string_alloc_set_str("path/to/file.txt");
    // "path/to/file.txt" has '/' at 4 and 7 and 't' at 2, 5, 13 and 15, which gives the positions
    // below.
    EXPECT_EQ(zova_string_search_char(s, '/', 0), 4u);
    EXPECT_EQ(zova_string_search_char(s, '/', 5), 7u);
    EXPECT_EQ(zova_string_search_char(s, '#', 0), ZOVA_STRING_FAILURE);
    EXPECT_EQ(zova_string_search_char(s, 'p', 100), ZOVA_STRING_FAILURE);
    EXPECT_EQ(zova_string_search_str(s, "to", 0), 5u);
    EXPECT_EQ(zova_string_search_str(s, "t", 6), 13u);
    EXPECT_EQ(zova_string_search_str(s, "zip", 0), ZOVA_STRING_FAILURE);
    // An empty needle matches at the start position itself.
    EXPECT_EQ(zova_string_search_str(s, "", 3), 3u);
    EXPECT_TRUE(zova_string_start_with_str(s, "path/"));
    EXPECT_FALSE(zova_string_start_with_str(s, "/path"));
    EXPECT_TRUE(zova_string_end_with_str(s, ".txt"));
    // A suffix longer than the string never matches.
    EXPECT_FALSE(zova_string_end_with_str(s, "path/to/file.txt.bak"));
    EXPECT_EQ(zova_string_get_char(s, 4), '/');

    struct Order {
        const char* a;
        const char* b;
        int order;
    };
    const Order orders[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
        {"", "a", -1},     {"\xe9", "e", 1},  // bytes compare as unsigned
    };
    ZovaString* a = zova_string_alloc();
    ZovaString* b = zova_string_alloc();
    // Each pair is checked through both the string and the C-string forms of compare and equality.
    for(const Order& o : orders) {
        zova_string_set_str(a, o.a);
        zova_string_set_str(b, o.b);
        EXPECT_EQ(zova_string_cmp(a, b), o.order) << o.a << " " << o.b;
        EXPECT_EQ(zova_string_cmp_str(a, o.b), o.order) << o.a << " " << o.b;
        EXPECT_EQ(zova_string_equal(a, b), o.order == 0);
        EXPECT_EQ(zova_string_equal_str(a, o.b), o.order == 0);
    }
    zova_string_free(a);
    zova_string_free(b);
    zova_string_free(s);
}

// The check failure must end the process with code 86 and print the check message.
TEST(ZovaStringDeathTest, IndexPastTheEndCrashes) {
    EXPECT_EXIT(
        {
            ZovaString* s = zova_string_alloc_set_str("ab");
            zova_string_get_char(s, 2);
        },
        testing::ExitedWithCode(86), "zova_check failed");
}

}  // namespace
