// Streams: a byte sequence with a position, behind a table of operations so that code can
// copy, read and rewrite without knowing what holds the bytes. FileStream (file_stream.h)
// is the implementation over the storage API.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct Stream Stream;

typedef enum : uint8_t {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the replacement bytes into `stream` (a scratch stream) at its current position.
// Returns false to abandon the replacement.
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

// The operations of one kind of stream, in this order.
typedef struct {
    void (*free)(Stream* stream);
    bool (*eof)(Stream* stream);
    void (*clean)(Stream* stream);
    bool (*seek)(Stream* stream, int32_t offset, StreamOffset offset_type);
    size_t (*tell)(Stream* stream);
    size_t (*size)(Stream* stream);
    size_t (*write)(Stream* stream, const uint8_t* data, size_t size);
    size_t (*read)(Stream* stream, uint8_t* data, size_t size);
    bool (*delete_and_insert)(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context);
} StreamVTable;

// Every stream begins with this member.
struct Stream {
    const StreamVTable* vtable;
};

// Releases the stream (and closes what it holds).
void stream_free(Stream* stream);

// True when the position is at the end.
bool stream_eof(Stream* stream);

// Empties the stream; the position becomes 0.
void stream_clean(Stream* stream);

// Moves the position; false (with the position clamped to 0 or to the end) when the target
// lies outside the stream.
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);

size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);

// Bytes written / read at the position, which advances by that much.
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);

// Writes a zero-terminated text without its terminator.
size_t stream_write_cstring(Stream* stream, const char* text);

// Replaces `delete_size` bytes at the position (fewer when the stream ends sooner) by the
// bytes that `write_callback` writes; the position ends just after them. False on failure.
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context);

// Seeks to the start.
bool stream_rewind(Stream* stream);

// Copies up to `size` bytes from the position of `from` to the position of `to` in pieces
// of up to 512 bytes; stops at the first short read or short write. Returns the bytes fully
// copied.
size_t stream_copy(Stream* from, Stream* to, size_t size);

// Rewinds both and copies the whole of `from`. Returns the bytes copied.
size_t stream_copy_full(Stream* from, Stream* to);
