/*
 * Builds a small tree under /ext/w and checks the walker's order, completeness, non-recursive
 * mode, filtering, failure on a missing folder and reuse. The tree has nested d1/d2/d3, an empty
 * directory e and files at each level. The walk helper collects every returned entry. Paths are
 * compared as sets, so the order within one directory is left open, while the pre-order rules are
 * checked on their own.
 */
#include "toolbox/dir_walk/dir_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

struct Entry {
    std::string path;
    bool dir;
    uint64_t size;
};

class DirWalkTest : public ToolboxStorageTest {
protected:
    // Ten entries in all: 4 in /ext/w, 3 in d1, 2 in d2 and 1 in d3.
    void SetUp() override {
        ToolboxStorageTest::SetUp();
        put_file("/ext/w/a.txt", "a");
        put_file("/ext/w/d1/b.txt", "bb");
        put_file("/ext/w/d1/d2/c.txt", "ccc");
        put_file("/ext/w/d1/d2/d3/deep.bin", "dddd");
        put_file("/ext/w/d1/x.bin", "x");
        // e holds no files, so it is created directly; it covers a directory with no entries.
        std::filesystem::create_directories(host_path("/ext/w/e"));
        put_file("/ext/w/z.txt", "zz");
    }

    // Walks "/ext/w" and returns every entry in order, failing on anything but OK and Last.
    std::vector<Entry> walk(bool recursive, DirWalkFilterCb filter = nullptr, void* context = nullptr) {
        std::vector<Entry> entries;
        run_storage([&](Storage* storage) {
            DirWalk* walker = dir_walk_alloc(storage);
            dir_walk_set_recursive(walker, recursive);
            dir_walk_set_filter_cb(walker, filter, context);
            ASSERT_TRUE(dir_walk_open(walker, "/ext/w"));
            ZovaString* path = zova_string_alloc();
            FileInfo info{};
            DirWalkResult result;
            while((result = dir_walk_read(walker, path, &info)) == DirWalkOK) {
                entries.push_back({zova_string_get_cstr(path), (info.flags & FSF_DIRECTORY) != 0, info.size});
            }
            EXPECT_EQ(result, DirWalkLast);
            dir_walk_close(walker);
            zova_string_free(path);
            dir_walk_free(walker);
        });
        return entries;
    }

    static std::set<std::string> paths(const std::vector<Entry>& entries) {
        std::set<std::string> out;
        for(const auto& e : entries) out.insert(e.path);
        return out;
    }
};

// Rejects directories, which the walker must still enter.
bool files_only(const char*, FileInfo* info, void*) {
    return !(info->flags & FSF_DIRECTORY);
}

// Counts every call through the context, so the test can see the filter is asked once per entry.
bool txt_only(const char* name, FileInfo*, void* context) {
    ++*static_cast<int*>(context);
    std::string n = name;
    // Requires more than 4 characters, so a name that is exactly ".txt" is rejected.
    return n.size() > 4 && n.substr(n.size() - 4) == ".txt";
}

TEST_F(DirWalkTest, RecursiveWalkIsPreOrderAndComplete) {
    std::vector<Entry> entries = walk(true);
    EXPECT_EQ(paths(entries), (std::set<std::string>{
                                  "/ext/w/a.txt", "/ext/w/d1", "/ext/w/d1/b.txt", "/ext/w/d1/d2",
                                  "/ext/w/d1/d2/c.txt", "/ext/w/d1/d2/d3", "/ext/w/d1/d2/d3/deep.bin",
                                  "/ext/w/d1/x.bin", "/ext/w/e", "/ext/w/z.txt"}));
    // A set hides duplicates, so the number of entries is checked as well.
    EXPECT_EQ(entries.size(), 10u) << "an entry came twice";

    // Each directory comes before its contents, and its contents come together.
    std::map<std::string, size_t> index;
    for(size_t i = 0; i < entries.size(); i++) index[entries[i].path] = i;
    for(const auto& e : entries) {
        // The parent is everything before the last '/'. Top-level entries have /ext/w, which the
        // walk never returns itself.
        std::string parent = e.path.substr(0, e.path.rfind('/'));
        if(parent != "/ext/w") {
            EXPECT_LT(index[parent], index[e.path]) << e.path;
        }
        if(e.dir) {
            // Counts the run of entries right after the directory that lie below it. This must
            // equal all entries below it anywhere, so its contents are one unbroken run. For d1
            // that means its 6 descendants fill the next 6 places.
            size_t i = index[e.path] + 1;
            while(i < entries.size() && entries[i].path.rfind(e.path + "/", 0) == 0) i++;
            size_t inside = 0;
            for(const auto& other : entries) inside += other.path.rfind(e.path + "/", 0) == 0;
            EXPECT_EQ(i - index[e.path] - 1, inside) << "contents of " << e.path << " interrupted";
        }
        if(e.path == "/ext/w/d1/d2/d3/deep.bin") {
            // deep.bin holds "dddd", so a size read four levels down comes through intact.
            EXPECT_EQ(e.size, 4u);
        }
        if(e.path == "/ext/w/d1") {
            EXPECT_TRUE(e.dir);
        }
    }
}

TEST_F(DirWalkTest, NonRecursiveStaysInTheFolder) {
    // d1 and e are returned but not entered.
    EXPECT_EQ(paths(walk(false)),
              (std::set<std::string>{"/ext/w/a.txt", "/ext/w/d1", "/ext/w/e", "/ext/w/z.txt"}));
}

TEST_F(DirWalkTest, FilterRejectingDirectoriesStillWalksIntoThem) {
    // Only the 6 files remain, from every level.
    EXPECT_EQ(paths(walk(true, files_only)),
              (std::set<std::string>{"/ext/w/a.txt", "/ext/w/d1/b.txt", "/ext/w/d1/d2/c.txt",
                                     "/ext/w/d1/d2/d3/deep.bin", "/ext/w/d1/x.bin", "/ext/w/z.txt"}));
    int calls = 0;
    EXPECT_EQ(paths(walk(true, txt_only, &calls)),
              (std::set<std::string>{"/ext/w/a.txt", "/ext/w/d1/b.txt", "/ext/w/d1/d2/c.txt", "/ext/w/z.txt"}));
    // Ten calls for ten entries: rejected directories are not asked twice when the walk returns to
    // their parent.
    EXPECT_EQ(calls, 10) << "the filter sees every entry exactly once";
}

TEST_F(DirWalkTest, MissingFolderAndReuse) {
    run_storage([](Storage* storage) {
        DirWalk* walker = dir_walk_alloc(storage);
        EXPECT_FALSE(dir_walk_open(walker, "/ext/nowhere"));
        // The error of the failed open can be read through the walker.
        EXPECT_EQ(dir_walk_get_error(walker), FSE_NOT_EXIST);
        dir_walk_close(walker);
        // The walker works after a failed open, and a second walk starts afresh.
        for(int round = 0; round < 2; round++) {
            // d2 holds c.txt, d3 and d3/deep.bin, 3 entries in each round, so the second walk
            // carries no state from the first.
            ASSERT_TRUE(dir_walk_open(walker, "/ext/w/d1/d2"));
            ZovaString* path = zova_string_alloc();
            int count = 0;
            while(dir_walk_read(walker, path, nullptr) == DirWalkOK) count++;
            EXPECT_EQ(count, 3);
            zova_string_free(path);
            dir_walk_close(walker);
        }
        dir_walk_free(walker);
    });
}

}  // namespace
