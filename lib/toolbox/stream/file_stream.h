// FileStream: a Stream over one storage file handle, which the stream owns.
#pragma once

#include "services/storage/storage.h"
#include "toolbox/stream/stream.h"

// A stream with a closed file handle of `storage`. Release it with stream_free.
Stream* file_stream_alloc(Storage* storage);

// Opens `path` (closing what the stream had open). On false, file_stream_get_error tells
// why; close the stream (or free it) after every open attempt, successful or not.
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);

// Closes the file handle. False when the storage refused.
bool file_stream_close(Stream* stream);

// The storage error of the last operation on the handle.
FS_Error file_stream_get_error(Stream* stream);

// Replaces `delete_size` bytes at the position by what `write_callback` writes. The new
// content is first built completely in a scratch file "/ext/.scratchN.pad", then copied over
// this file; the scratch file is removed only once this file holds the whole new content.
// If rewriting this file fails half-way, the scratch file is kept (and its name logged) so
// the new content is never lost. The position ends just after the inserted bytes.
bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* context);
