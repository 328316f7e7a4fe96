// A small file-descriptor layer over storage handles for libraries that speak in descriptors.
// Flags are the host's O_* values; descriptors count from 0 (the standard streams do not pass
// through here).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

typedef struct Storage Storage;

// Attaches the layer to the service (called by the service at start).
void storage_posix_api_init(Storage* storage);
// Opens `path`; O_WRONLY / O_RDWR choose the access, O_TRUNC, O_EXCL, O_APPEND and O_CREAT
// the open mode. Returns a descriptor or -1.
int storage_posix_open(const char* path, int flags);
int storage_posix_close(int fd);
long storage_posix_read(int fd, void* buffer, size_t size);
long storage_posix_write(int fd, const void* buffer, size_t size);
// SEEK_SET, SEEK_CUR, SEEK_END (end + pos, clamped at 0). Returns the new position or -1.
long storage_posix_lseek(int fd, long pos, int whence);
int storage_posix_fstat(int fd, struct stat* st);
int storage_posix_isatty(int fd);
