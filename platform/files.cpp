#include "platform/files.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t RealRead(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t RealPread(int fd, void* buf, size_t count, off_t offset) { return ::pread(fd, buf, count, offset); }
ssize_t RealWrite(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
ssize_t RealPwrite(int fd, const void* buf, size_t count, off_t offset) { return ::pwrite(fd, buf, count, offset); }
int RealFsync(int fd) { return ::fsync(fd); }
int RealFdatasync(int fd) { return ::fdatasync(fd); }
int RealClose(int fd) { return ::close(fd); }
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
int RealUnlink(const char* path) { return ::unlink(path); }
int RealStat(const char* path, struct stat* st) { return ::stat(path, st); }
int RealFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int RealFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

constexpr PlatFileCalls Real{RealOpen,  RealRead,   RealPread, RealWrite, RealPwrite, RealFsync, RealFdatasync,
                             RealClose, RealRename, RealUnlink, RealStat,  RealFstat,  RealFchmod};

} // namespace

const PlatFileCalls PlatFileCallsReal = Real;
constinit PlatFileCalls PlatFiles = Real;
