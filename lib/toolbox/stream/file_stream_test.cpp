/*
 * Tests FileStream against the real storage service set up by ToolboxStorageTest. Each test
 * prepares files on the host, runs stream calls on a kernel task, then checks the host file and
 * folder after the stream is freed. Seek clamping, read/write/eof/clean, open errors, piecewise
 * copying and delete_and_insert are checked through the generic stream calls, with table-driven
 * cases where several inputs share one body.
 */
#include "toolbox/stream/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "toolbox/stream/toolbox_storage_fixture.h"

namespace {

class FileStreamTest : public ToolboxStorageTest {
protected:
    // Runs `body` with a stream open read/write on "/ext/f" holding `content`.
    void with_file(const std::string& content, const std::function<void(Storage*, Stream*)>& body,
                   FS_AccessMode access = FSAM_READ_WRITE) {
        // The file is written on the host before storage opens it, so each call starts from
        // exactly `content`.
        put_file("/ext/f", content);
        run_storage([&](Storage* storage) {
            Stream* stream = file_stream_alloc(storage);
            // A failed ASSERT inside the lambda returns from the lambda only, so `body` does not
            // run.
            ASSERT_TRUE(file_stream_open(stream, "/ext/f", access, FSOM_OPEN_EXISTING));
            body(storage, stream);
            stream_free(stream);
        });
    }
};

// Callback for delete_and_insert: `context` is the text to insert, and success means every byte
// was written. An empty text writes 0 of 0 bytes and succeeds.
bool insert_text(Stream* stream, const void* context) {
    const char* text = static_cast<const char*>(context);
    return stream_write_cstring(stream, text) == strlen(text);
}

// Makes delete_and_insert give up after the head has been copied into the scratch file.
bool refuse(Stream*, const void*) {
    return false;
}

// Each case checks both the returned flag and the clamped position. For example, {5, -6,
// FromCurrent} targets -1 and ends at 0 with false; an unknown type 7 also ends at 0 with false.
TEST_F(FileStreamTest, SeekClampsOutsideTargets) {
    with_file("0123456789", [](Storage*, Stream* stream) {
        const struct {
            int32_t start;  // position before the seek
            int32_t offset;
            StreamOffset type;
            bool ok;
            size_t position;
        } cases[] = {
            {0, 4, StreamOffsetFromStart, true, 4},
            {0, 10, StreamOffsetFromStart, true, 10},
            {0, 11, StreamOffsetFromStart, false, 10},
            {0, -1, StreamOffsetFromStart, false, 0},
            {0, -3, StreamOffsetFromEnd, true, 7},
            {0, 2, StreamOffsetFromEnd, false, 10},
            {0, -11, StreamOffsetFromEnd, false, 0},
            {5, 2, StreamOffsetFromCurrent, true, 7},
            {5, -6, StreamOffsetFromCurrent, false, 0},
            {5, 6, StreamOffsetFromCurrent, false, 10},
            {5, 0, static_cast<StreamOffset>(7), false, 0},
        };
        for(const auto& c : cases) {
            // Every case starts by seeking to its own start, so the cases do not depend on one
            // another.
            ASSERT_TRUE(stream_seek(stream, c.start, StreamOffsetFromStart));
            EXPECT_EQ(stream_seek(stream, c.offset, c.type), c.ok) << c.start << " " << c.offset << " " << c.type;
            EXPECT_EQ(stream_tell(stream), c.position) << c.start << " " << c.offset << " " << c.type;
        }
    });
}

TEST_F(FileStreamTest, ReadWriteEofAndClean) {
    with_file("abc", [](Storage*, Stream* stream) {
        uint8_t buffer[8] = {};
        EXPECT_FALSE(stream_eof(stream));
        // Asking for 8 bytes of a 3-byte file returns 3 and leaves the position at the end.
        EXPECT_EQ(stream_read(stream, buffer, sizeof(buffer)), 3u);
        EXPECT_TRUE(stream_eof(stream));
        // Writing at the end grows the file from 3 to 5 bytes.
        EXPECT_EQ(stream_write_cstring(stream, "de"), 2u);
        EXPECT_EQ(stream_size(stream), 5u);
        stream_clean(stream);
        EXPECT_EQ(stream_size(stream), 0u);
        EXPECT_EQ(stream_tell(stream), 0u);
    });
    // Checked on the host after stream_free, once storage has released the file.
    EXPECT_EQ(file_text("/ext/f"), "");
}

TEST_F(FileStreamTest, OpenFailureReportsStorageError) {
    run_storage([](Storage* storage) {
        Stream* stream = file_stream_alloc(storage);
        EXPECT_FALSE(file_stream_open(stream, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(file_stream_get_error(stream), FSE_NOT_EXIST);
        // The header asks for a close after every open attempt, failed ones included.
        file_stream_close(stream);
        // The same stream opens another file afterwards.
        EXPECT_TRUE(file_stream_open(stream, "/ext/made", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(file_stream_get_error(stream), FSE_OK);
        EXPECT_TRUE(file_stream_close(stream));
        stream_free(stream);
    });
    EXPECT_TRUE(host_exists("/ext/made"));
}

TEST_F(FileStreamTest, CopyInPiecesAndStopsAtShortRead) {
    std::string content;
    // 1300 bytes need three 512-byte pieces: 512 + 512 + 276.
    for(int i = 0; i < 1300; i++) content.push_back(static_cast<char>('a' + i % 26));
    put_file("/ext/src", content);
    run_storage([&](Storage* storage) {
        Stream* from = file_stream_alloc(storage);
        Stream* to = file_stream_alloc(storage);
        ASSERT_TRUE(file_stream_open(from, "/ext/src", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(file_stream_open(to, "/ext/dst", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        stream_seek(from, 100, StreamOffsetFromStart);
        // "junk" is written at 0, so the rewinding copy below overwrites it.
        stream_write_cstring(to, "junk");
        // Whole-stream copy rewinds both sides first.
        EXPECT_EQ(stream_copy_full(from, to), 1300u);
        // Asking for more than is left copies what there is.
        ASSERT_TRUE(stream_seek(from, 1000, StreamOffsetFromStart));
        // From position 1000 only 300 bytes remain. The first read is short (300 of 512), so the
        // copy stops there.
        EXPECT_EQ(stream_copy(from, to, 5000), 300u);
        stream_free(from);
        stream_free(to);
    });
    // The second copy continues at the destination's position 1300, so the file is the full
    // content followed by its last 300 bytes.
    EXPECT_EQ(file_text("/ext/dst"), content + content.substr(1000));
}

TEST_F(FileStreamTest, DeleteAndInsertReplacesRange) {
    const struct {
        size_t position;
        size_t delete_size;
        const char* insert;
        const char* want;
    } cases[] = {
        {3, 3, "abcde", "012abcde6789"},  // 10 bytes, 3 replaced by 5: 12 bytes
        {8, 5, "X", "01234567X"},         // deletion bounded by the end
        {0, 0, "<<", "<<0123456789"},
        {10, 0, ">>", "0123456789>>"},
        {2, 6, "", "0189"},
    };
    // Each case opens a fresh 10-byte file.
    for(const auto& c : cases) {
        with_file("0123456789", [&](Storage*, Stream* stream) {
            ASSERT_TRUE(stream_seek(stream, static_cast<int32_t>(c.position), StreamOffsetFromStart));
            EXPECT_TRUE(stream_delete_and_insert(stream, c.delete_size, insert_text, c.insert));
            EXPECT_EQ(stream_size(stream), strlen(c.want));
            // The position ends just after the inserted bytes, at the old position plus the
            // inserted length.
            EXPECT_EQ(stream_tell(stream), c.position + strlen(c.insert));
        });
        EXPECT_EQ(file_text("/ext/f"), c.want);
        // A leftover scratch file in "/ext" would show up here as an extra name.
        EXPECT_EQ(host_list("/ext"), std::vector<std::string>{"f"}) << "scratch file left behind";
    }
}

TEST_F(FileStreamTest, FailedDeleteAndInsertLeavesFileAlone) {
    // The callback gives up: nothing changes.
    with_file("0123456789", [](Storage*, Stream* stream) {
        stream_seek(stream, 4, StreamOffsetFromStart);
        // The callback refuses after the head copy, so nothing reaches "/ext/f" and the position
        // goes back to 4.
        EXPECT_FALSE(stream_delete_and_insert(stream, 2, refuse, nullptr));
        EXPECT_EQ(stream_tell(stream), 4u);
    });
    EXPECT_EQ(file_text("/ext/f"), "0123456789");
    EXPECT_EQ(host_list("/ext"), std::vector<std::string>{"f"});

    // The source cannot be written: the rewrite fails before touching it.
    with_file("0123456789", [](Storage*, Stream* stream) {
        stream_seek(stream, 4, StreamOffsetFromStart);
        // With read-only access the first write copies 0 bytes. `touched` stays false, so the
        // scratch file is removed and the position is restored.
        EXPECT_FALSE(stream_delete_and_insert(stream, 2, insert_text, "xyz"));
        EXPECT_EQ(stream_tell(stream), 4u);
    }, FSAM_READ);
    EXPECT_EQ(file_text("/ext/f"), "0123456789");
    EXPECT_EQ(host_list("/ext"), std::vector<std::string>{"f"});
}

TEST_F(FileStreamTest, DeleteAndInsertSkipsTakenScratchName) {
    // Occupies a scratch-like name so the call must pick another one and leave this file's content
    // alone.
    put_file("/ext/.scratch.pad", "someone else's");
    with_file("0123456789", [](Storage*, Stream* stream) {
        EXPECT_TRUE(stream_delete_and_insert(stream, 1, insert_text, "A"));
    });
    EXPECT_EQ(file_text("/ext/f"), "A123456789");
    EXPECT_EQ(file_text("/ext/.scratch.pad"), "someone else's");
    // Only the occupied name and "f" remain, so the scratch file actually used was removed.
    EXPECT_EQ(host_list("/ext"), (std::vector<std::string>{".scratch.pad", "f"}));
}

}  // namespace
