/*
 * Tests the path helpers with table-driven cases run inside a kernel task. Each case feeds one
 * input through cleanup, append/concat, dirname, filename or extension extraction and compares the
 * resulting text. A death test checks that null arguments trip zova_check. A storage-backed test
 * creates nested directories and checks both the return codes and the Debug and Error log lines
 * they produce.
 */
#include "toolbox/path/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "testing/zova_fixture.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

class PathTest : public ZovaTest {
protected:
    // Runs `body` on a task (the heap serves kernel tasks) with `out_` made.
    void task(const std::function<void()>& body) {
        // out_ exists only inside the task: it is allocated before `body` and freed after it, so a
        // body must not keep it.
        run([&] {
            out_ = zova_string_alloc();
            body();
            zova_string_free(out_);
        });
    }
    std::string out() const { return zova_string_get_cstr(out_); }

    ZovaString* out_ = nullptr;
};

TEST_F(PathTest, CleanupTrimsBlanksAndTrailingSlashes) {
    task([&] {
        const struct {
            const char* in;
            const char* want;
        } cases[] = {
            {" \t/ext/a//\r\n", "/ext/a"},
            {"/ext/a/ ", "/ext/a"},
            {"///", ""},
            {"/ext/ a", "/ext/ a"},
            {"", ""},
        };
        // Leading blanks are trimmed before the slash check and blanks between parts stay, so
        // "/ext/ a" is unchanged and "///" ends up empty.
        for(const auto& c : cases) {
            zova_string_set_str(out_, c.in);
            path_cleanup(out_);
            EXPECT_EQ(out(), c.want) << "in: '" << c.in << "'";
        }
    });
}

TEST_F(PathTest, AppendAndConcat) {
    task([&] {
        const struct {
            const char* path;
            const char* suffix;
            const char* want;
        } cases[] = {
            {"/ext/a/", "/b/", "/ext/a/b"},
            {"/ext", "b", "/ext/b"},
            {" /ext/a \n", " \t//b/c// \r\n", "/ext/a/b/c"},
            {"", "b", "/b"},
            {"/ext", "", "/ext/"},
        };
        for(const auto& c : cases) {
            zova_string_set_str(out_, c.path);
            path_append(out_, c.suffix);
            EXPECT_EQ(out(), c.want) << c.path << " + " << c.suffix;

            // Presetting "stale" shows that concat replaces `out` rather than appending to it.
            zova_string_set_str(out_, "stale");
            path_concat(c.path, c.suffix, out_);
            EXPECT_EQ(out(), c.want) << "concat " << c.path << " + " << c.suffix;
        }
    });
}

TEST_F(PathTest, Dirname) {
    task([&] {
        const struct {
            const char* in;
            const char* want;
        } cases[] = {
            {"/ext/a/b.txt", "/ext/a"},
            {"/ext/a/b/", "/ext/a"},
            {"/ext", ""},
            {"name.txt", "name.txt"},
        };
        // "/ext" gives "" because its only slash is at index 0; "name.txt" has no slash and stays
        // whole.
        for(const auto& c : cases) {
            path_extract_dirname(c.in, out_);
            EXPECT_EQ(out(), c.want) << c.in;
        }
        // The input may be the output string itself.
        zova_string_set_str(out_, "/ext/x/y");
        // This works because set() copies the input before it overwrites the output.
        path_extract_dirname(out_, out_);
        EXPECT_EQ(out(), "/ext/x");
    });
}

TEST_F(PathTest, FilenameWithAndWithoutExtension) {
    task([&] {
        const struct {
            const char* in;
            const char* name;
            const char* name_trimmed;
            const char* no_ext;
        } cases[] = {
            {"/ext/a/img.tar.bin", "img.tar.bin", "img.tar", "img.tar"},
            {"/ext/a.d/readme", "readme", "readme", "readme"},
            {"/ext/a/.hidden", ".hidden", ".hidden", ""},
            {"plain.txt", "plain.txt", "plain", "plain"},
            {"/top.txt", "/top.txt", "/top", "top"},
        };
        // "/top.txt" shows how the rules differ: filename extraction keeps a slash at index 0,
        // while the no-extension form takes the text after it. ".hidden" survives trimming but has
        // nothing before its dot.
        for(const auto& c : cases) {
            path_extract_filename(c.in, out_, false);
            EXPECT_EQ(out(), c.name) << c.in;
            path_extract_filename(c.in, out_, true);
            EXPECT_EQ(out(), c.name_trimmed) << c.in;
            path_extract_filename_no_ext(c.in, out_);
            EXPECT_EQ(out(), c.no_ext) << c.in;
        }
    });
}

TEST_F(PathTest, Extension) {
    task([&] {
        const struct {
            const char* in;
            size_t max;
            const char* want;
        } cases[] = {
            {"archive.tar.ths", 8, ".ths"},
            {"/ext/update/archive.tar.ths", 8, ".ths"},
            {"/ext/dir.d/file", 8, "<keep>"},  // the dot belongs to a folder
            {"/ext/dir/file", 8, "<keep>"},
            {"/ext/a/img.jpeg", 4, ".jp"},     // bounded, still terminated
            {"/ext/a/img.png", 0, "<keep>"},
        };
        for(const auto& c : cases) {
            // The buffer is prefilled so that cases which leave `ext` untouched can be told apart
            // from cases that write it.
            char ext[16] = "<keep>";
            path_extract_extension(c.in, ext, c.max);
            EXPECT_STREQ(ext, c.want) << c.in;
        }
        char ext[8] = "<keep>";
        zova_string_set_str(out_, "/ext/x.snd");
        // sizeof(ext) is 8, which is enough for ".snd" and its terminator.
        path_extract_extension(out_, ext, sizeof(ext));
        EXPECT_STREQ(ext, ".snd");
    });
}

using PathDeathTest = PathTest;

TEST_F(PathDeathTest, NullArgumentsCrash) {
    const auto crashed = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    EXPECT_EXIT(path_cleanup(nullptr), crashed, "zova_check failed");
    // out_ is null here because no task ran, but the check on the path argument fires first.
    EXPECT_EXIT(path_extract_filename(static_cast<const char*>(nullptr), out_, false), crashed, "zova_check failed");
}

}  // namespace

#include "toolbox/stream/toolbox_storage_fixture.h"
#include "zova/core/log/log.h"

namespace {

class PathStorageTest : public ToolboxStorageTest {};

TEST_F(PathStorageTest, RecursiveCreateDir) {
    // A file placed where a directory is expected, so that creating "/ext/file/sub" fails.
    put_file("/ext/file", "x");
    // Debug level is set so the Debug "Created directory" lines are written to the log.
    zova_log_set_level(ZovaLogLevelDebug);
    run_storage([](Storage* storage) {
        // The trailing slash is cleaned off and /ext is a volume root, so /ext/a, /ext/a/b and
        // /ext/a/b/c are made in that order.
        EXPECT_EQ(path_recursive_create_dir(storage, "/ext/a/b/c/"), FSE_OK);
        EXPECT_TRUE(storage_dir_exists(storage, "/ext/a/b/c"));
        EXPECT_EQ(path_recursive_create_dir(storage, "/ext/a/b"), FSE_OK);
        EXPECT_EQ(path_recursive_create_dir(storage, "/ext"), FSE_OK);
        // This fails at the parent "/ext/file", which exists but is not a directory.
        EXPECT_NE(path_recursive_create_dir(storage, "/ext/file/sub"), FSE_OK);
        // /bkp is skipped as a root, and creating /bkp/x is expected to return FSE_DENIED.
        EXPECT_EQ(path_recursive_create_dir(storage, "/bkp/x"), FSE_DENIED);
    });
    const std::string log = log_text();
    for(const char* line : {"[D][Path] \x1b[0mCreated directory: /ext/a\r", "Created directory: /ext/a/b\r",
                            "Created directory: /ext/a/b/c\r", "[E][Path] \x1b[0mFailed to create directory: /ext/file\r",
                            "Failed to create directory: /bkp/x"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Nothing is made twice, and a volume root or an existing file is never "created".
    size_t created = 0;
    // "Failed to create directory" has a lowercase "create", so only successes are counted: three,
    // one for each level made under /ext.
    for(size_t at = log.find("Created directory"); at != std::string::npos; at = log.find("Created directory", at + 1)) created++;
    EXPECT_EQ(created, 3u) << log;
}

}  // namespace
