/*
 * Provides a Stream backed by one storage file handle. The vtable sends each generic stream call
 * to the matching storage file call. file_stream_alloc sets up the vtable, the storage and a
 * not-yet-open handle; file_stream_open and file_stream_close then act on that handle.
 * file_stream_delete_and_insert builds the complete new content in a separate scratch file on the
 * same storage, copies it back over this file and cuts the file after it.
 */
#include "toolbox/stream/file_stream.h"

#include <algorithm>

#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/string/string.h"

#define TAG "FileStream"

namespace {

// `storage` is kept so that delete_and_insert can create and remove its scratch file on the same
// storage. `file` is owned by the stream and released in file_stream_free.
struct FileStream {
    Stream stream_base;  // first: a FileStream* is a Stream*
    Storage* storage;
    File* file;
};

extern const StreamVTable file_stream_vtable;

// The vtable must be this file's table, so a stream of any other kind stops at the check instead
// of being reinterpreted.
FileStream* file_stream_cast(Stream* stream) {
    zova_check(stream);
    zova_check(stream->vtable == &file_stream_vtable);
    return reinterpret_cast<FileStream*>(stream);
}

void file_stream_free(Stream* stream) {
    FileStream* file_stream = file_stream_cast(stream);
    storage_file_free(file_stream->file);  // closes it first when open
    zova_free(file_stream);
}

bool file_stream_eof(Stream* stream) {
    return storage_file_eof(file_stream_cast(stream)->file);
}

void file_stream_clean(Stream* stream) {
    File* file = file_stream_cast(stream)->file;
    // Seeking to 0 before truncating makes the cut empty the file; the test expects size 0 and
    // position 0 afterwards.
    storage_file_seek(file, 0, true);
    storage_file_truncate(file);
}

// The target is computed in 64 bits, so a negative offset or size plus offset cannot wrap. An
// unknown offset type becomes -1, which is clamped to 0. For size 10: FromEnd +2 gives 12, which
// becomes position 10 and false; FromCurrent -6 at 5 gives -1, which becomes position 0 and false.
bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    File* file = file_stream_cast(stream)->file;
    int64_t size = static_cast<int64_t>(storage_file_size(file));
    int64_t target;
    switch(offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromEnd:
        target = size + offset;
        break;
    case StreamOffsetFromCurrent:
        target = static_cast<int64_t>(storage_file_tell(file)) + offset;
        break;
    default:
        target = -1;
        break;
    }
    if(target < 0) {
        storage_file_seek(file, 0, true);
        return false;
    }
    if(target > size) {
        storage_file_seek(file, static_cast<uint32_t>(size), true);
        return false;
    }
    // Inside 0..size, the result is whatever the storage seek reports.
    return storage_file_seek(file, static_cast<uint32_t>(target), true);
}

size_t file_stream_tell(Stream* stream) {
    return static_cast<size_t>(storage_file_tell(file_stream_cast(stream)->file));
}

size_t file_stream_size(Stream* stream) {
    return static_cast<size_t>(storage_file_size(file_stream_cast(stream)->file));
}

size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(file_stream_cast(stream)->file, data, size);
}

size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(file_stream_cast(stream)->file, data, size);
}

// Lets the vtable entry reach the public function declared in the header.
bool file_stream_delete_and_insert_op(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context) {
    return file_stream_delete_and_insert(stream, delete_size, write_callback, context);
}

const StreamVTable file_stream_vtable = {
    .free = file_stream_free,
    .eof = file_stream_eof,
    .clean = file_stream_clean,
    .seek = file_stream_seek,
    .tell = file_stream_tell,
    .size = file_stream_size,
    .write = file_stream_write,
    .read = file_stream_read,
    .delete_and_insert = file_stream_delete_and_insert_op,
};

// Copies the whole scratch content over `target` and cuts `target` there. `touched` tells
// whether any byte of `target` may have changed.
bool file_stream_rewrite(Stream* target, Stream* scratch, bool* touched) {
    // The size is read first, and both streams are rewound so that the scratch content lands at
    // offset 0 of `target`.
    size_t size = stream_size(scratch);
    if(!stream_rewind(scratch) || !stream_rewind(target)) return false;
    size_t copied = stream_copy(scratch, target, size);
    // `touched` becomes true as soon as any byte reaches `target`. The caller can then tell a
    // harmless failure from one that left `target` partly overwritten.
    if(copied > 0) *touched = true;
    if(copied != size) return false;
    *touched = true;
    // Cutting at the end of the copied bytes drops the rest of the old, longer content. For
    // example, "0123456789" with 6 bytes deleted at 2 leaves scratch "0189": 4 bytes are copied
    // and the file is cut at 4.
    return storage_file_truncate(file_stream_cast(target)->file);
}

}  // namespace

Stream* file_stream_alloc(Storage* storage) {
    zova_check(storage);
    FileStream* file_stream = static_cast<FileStream*>(zova_malloc(sizeof(FileStream)));
    file_stream->stream_base.vtable = &file_stream_vtable;
    file_stream->storage = storage;
    // The handle is allocated but not opened; file_stream_open must come before any I/O.
    file_stream->file = storage_file_alloc(storage);
    return &file_stream->stream_base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    FileStream* file_stream = file_stream_cast(stream);
    zova_check(path);
    // Reusing a stream for another path closes the previous file first.
    if(storage_file_is_open(file_stream->file)) storage_file_close(file_stream->file);
    return storage_file_open(file_stream->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    return storage_file_close(file_stream_cast(stream)->file);
}

FS_Error file_stream_get_error(Stream* stream) {
    return storage_file_get_error(file_stream_cast(stream)->file);
}

bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context) {
    FileStream* file_stream = file_stream_cast(stream);
    zova_check(write_callback);
    Storage* storage = file_stream->storage;

    char scratch_name[256] = {};
    // Passing one less than the zero-filled buffer's size keeps a terminator at the end.
    storage_get_next_filename(storage, "/ext", ".scratch", ".pad", scratch_name, sizeof(scratch_name) - 1);
    ZovaString* scratch_path = zova_string_alloc_printf("/ext/%s.pad", scratch_name);

    Stream* scratch = file_stream_alloc(storage);
    // FSOM_CREATE_NEW avoids reusing an existing file. On failure the error is logged, and the
    // caller's file has not been read or changed.
    if(!file_stream_open(scratch, zova_string_get_cstr(scratch_path), FSAM_READ_WRITE, FSOM_CREATE_NEW)) {
        ZOVA_LOG_E(TAG, "Cannot create %s: %s", zova_string_get_cstr(scratch_path),
            filesystem_api_error_get_desc(file_stream_get_error(scratch)));
        stream_free(scratch);
        zova_string_free(scratch_path);
        return false;
    }

    // Build the whole new content in the scratch file: head, new bytes, tail.
    size_t position = stream_tell(stream);
    size_t size = stream_size(stream);
    size_t insert_end = 0;
    // The head (bytes 0..position) is copied first, so the callback writes its bytes directly
    // after the head in the scratch file.
    bool built = stream_rewind(stream) && stream_copy(stream, scratch, position) == position &&
                 write_callback(scratch, context);
    if(built) {
        // In the new content, the end of the inserted bytes is where the caller's position should
        // end up.
        insert_end = stream_tell(scratch);
        // The deletion is clamped to the bytes after the position. For size 10, position 8 and
        // delete 5: deleted = min(5, 2) = 2, tail = 10 - min(10, 10) = 0, giving "01234567X".
        size_t deleted = std::min(delete_size, size - std::min(position, size));
        size_t tail = size - std::min(size, position + deleted);
        // The old bytes after the deleted range are appended as the tail of the new content.
        built = stream_seek(stream, static_cast<int32_t>(position + deleted), StreamOffsetFromStart) &&
                stream_copy(stream, scratch, tail) == tail;
    }

    bool done = false;
    bool keep_scratch = false;
    if(built) {
        bool touched = false;
        done = file_stream_rewrite(stream, scratch, &touched);
        // A second attempt for a rewrite that failed half-way; the scratch file still holds
        // the complete new content.
        if(!done && touched) done = file_stream_rewrite(stream, scratch, &touched);
        // The scratch file is kept only when the rewrite failed after `target` may have been
        // partly overwritten. In that case it is the only complete copy of the new content.
        keep_scratch = !done && touched;
    }

    if(done) {
        // For example, position 3 with "abcde" inserted gives insert_end 3 + 5 = 8.
        stream_seek(stream, static_cast<int32_t>(insert_end), StreamOffsetFromStart);
    } else if(!keep_scratch) {
        // The file itself was never changed: leave its position where it was.
        stream_seek(stream, static_cast<int32_t>(position), StreamOffsetFromStart);
    }

    // Freeing the scratch stream closes its file before the file is removed or its path is logged.
    stream_free(scratch);
    if(keep_scratch) {
        ZOVA_LOG_E(TAG, "Rewrite failed, new content kept in %s", zova_string_get_cstr(scratch_path));
    } else {
        // Removal happens after success and after any failure that left the file untouched,
        // including a refused callback.
        storage_simply_remove(storage, zova_string_get_cstr(scratch_path));
    }
    zova_string_free(scratch_path);
    return done;
}
