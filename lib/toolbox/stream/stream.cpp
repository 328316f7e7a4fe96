/*
 * Sends each generic stream call through the stream's vtable after checking that the stream and
 * its table exist. The copy helpers are built purely from these calls, so they work for any stream
 * kind.
 */
#include "toolbox/stream/stream.h"

#include <algorithm>
#include <cstring>

#include "zova/core/check.h"

// Copies go through a stack buffer of this size, so large copies are split into pieces of this
// size.
#define STREAM_COPY_PIECE 512u

static const StreamVTable* stream_vtable(Stream* stream) {
    zova_check(stream);
    zova_check(stream->vtable);
    return stream->vtable;
}

void stream_free(Stream* stream) {
    stream_vtable(stream)->free(stream);
}

bool stream_eof(Stream* stream) {
    return stream_vtable(stream)->eof(stream);
}

void stream_clean(Stream* stream) {
    stream_vtable(stream)->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    return stream_vtable(stream)->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    return stream_vtable(stream)->tell(stream);
}

size_t stream_size(Stream* stream) {
    return stream_vtable(stream)->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    zova_check(data || size == 0);
    return stream_vtable(stream)->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    zova_check(data || size == 0);
    return stream_vtable(stream)->read(stream, data, size);
}

size_t stream_write_cstring(Stream* stream, const char* text) {
    zova_check(text);
    return stream_write(stream, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context) {
    zova_check(write_callback);
    return stream_vtable(stream)->delete_and_insert(stream, delete_size, write_callback, context);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

size_t stream_copy(Stream* from, Stream* to, size_t size) {
    zova_check(from);
    zova_check(to);
    uint8_t piece[STREAM_COPY_PIECE];
    size_t copied = 0;
    while(copied < size) {
        size_t want = std::min<size_t>(size - copied, sizeof(piece));
        size_t got = stream_read(from, piece, want);
        // Nothing is written for an empty read.
        size_t put = got ? stream_write(to, piece, got) : 0;
        // Only bytes both read and written count. For example, asking 5000 bytes from position
        // 1000 of a 1300-byte file gives a first read of 300, so `copied` is 300 and the loop
        // stops.
        copied += std::min(got, put);
        if(got != want || put != got) break;
    }
    return copied;
}

size_t stream_copy_full(Stream* from, Stream* to) {
    // The rewind results are not checked. The size copied is the whole of `from`, whatever its
    // position was before.
    stream_rewind(from);
    stream_rewind(to);
    return stream_copy(from, to, stream_size(from));
}
