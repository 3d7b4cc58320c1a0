// The file system calls of the file layer, in one table. The rewrite of a
// shared file (open, write, flush, rename, remove), the text reader and the
// plain reads of the configuration and drop files reach the system only
// through PlatFiles, so that a test can replace one entry to make that call
// fail (a short write, EIO, ENOSPC, EINTR) and put it back.
// Every entry has the system call's own contract: -1 and errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct PlatFileCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* buf, size_t count);
    ssize_t (*Pread)(int fd, void* buf, size_t count, off_t offset);
    ssize_t (*Write)(int fd, const void* buf, size_t count);
    ssize_t (*Pwrite)(int fd, const void* buf, size_t count, off_t offset);
    int (*Fsync)(int fd);
    int (*Fdatasync)(int fd);
    int (*Close)(int fd);
    int (*Rename)(const char* from, const char* to);
    int (*Unlink)(const char* path);
    int (*Stat)(const char* path, struct stat* st);
    int (*Fstat)(int fd, struct stat* st);
    int (*Fchmod)(int fd, mode_t mode);
};

// The real system calls.
extern const PlatFileCalls PlatFileCallsReal;

// The table in use; it starts as PlatFileCallsReal.
extern PlatFileCalls PlatFiles;
