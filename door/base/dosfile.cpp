#include "door/base/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include "door/base/halt.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = DosRetry([&] { return PlatFiles.Write(fd, p, n); });
        if (w < 0) return false;
        if (w == 0) {
            // Nothing taken and no error: a full disk by another name.
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The work file, created fresh: whatever stands under its name (a stale
// copy from a crash, a symbolic link planted there) is removed first, and
// the new file is never created through a link nor opened if it exists.
int CreateWorkFile(const std::string& workFile) {
    if (DosRetry([&] { return PlatFiles.Unlink(workFile.c_str()); }) != 0 && errno != ENOENT) {
        int err = errno;
        RunError(RunErrorCodeFor(err), workFile,
                 err == EISDIR ? "a directory has its name; nothing was changed"
                               : "it cannot be removed; nothing was changed");
    }
    int fd = DosRetry([&] {
        return PlatFiles.Open(workFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) RunError(RunErrorCodeFor(errno), workFile);
    return fd;
}

// A failed write or flush: the work file goes, the target stays.
[[noreturn]] void DropWorkFile(const std::string& workFile, const std::string& target, int err) {
    PlatFiles.Unlink(workFile.c_str());
    int code = RunErrorCodeFor(err);
    RunError(code == 100 ? 101 : code, target);
}

} // namespace

std::string DoorUpperCase(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string DosResolve(const std::string& path) {
    struct stat st;
    if (PlatFiles.Stat(path.c_str(), &st) == 0) return path;
    std::string dir, name;
    SplitPath(path, dir, name);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty()) return path;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

bool DoorFileExists(const std::string& name) {
    if (name.empty()) return false;
    struct stat st;
    return PlatFiles.Stat(DosResolve(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (Fd >= 0) PlatFiles.Close(Fd);
}

bool ReadOnlyFile::Open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open.
    Fd = DosRetry([&] { return PlatFiles.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0); });
    if (Fd < 0) return false;
    struct stat st;
    if (PlatFiles.Fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        PlatFiles.Close(Fd);
        Fd = -1;
        return false;
    }
    return true;
}

bool ReadOnlyFile::ReadAt(int64_t offset, size_t count, std::string& out) {
    out.assign(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = DosRetry([&] { return PlatFiles.Pread(Fd, out.data() + got, count - got, off_t(offset) + off_t(got)); });
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

LoadResult DoorLoadFile(const std::string& path, std::string& data) {
    data.clear();
    ReadOnlyFile f;
    if (!f.Open(path)) return LoadResult::OpenFailed;
    char buf[16384];
    for (;;) {
        ssize_t n = DosRetry([&] { return PlatFiles.Read(f.Fd, buf, sizeof buf); });
        if (n < 0) return LoadResult::ReadFailed;
        if (n == 0) return LoadResult::Ok;
        data.append(buf, size_t(n));
        // Nothing after a Ctrl-Z is ever read.
        if (std::find(buf, buf + n, '\x1a') != buf + n) return LoadResult::Ok;
    }
}

void DosShareWithGroup(const std::string& dir) {
    struct stat st;
    if (PlatFiles.Stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISGID)) return;
    mode_t mask = ::umask(0);
    ::umask(mask & ~mode_t(S_IWGRP | S_IRGRP));
}

std::string LockPathFor(const std::string& dataPath) { return dataPath + ".lck"; }

FileLock::FileLock(const std::string& dataPath, int waitSeconds) {
    Open(dataPath);
    Wait(waitSeconds);
}

void FileLock::Open(const std::string& dataPath) {
    Path = DosResolve(LockPathFor(dataPath));
    // Never through a link: a dangling one would create a file wherever it points.
    Fd = DosRetry([&] { return PlatFiles.Open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (Fd < 0 && errno == ELOOP) RunError(5, Path, "it is a symbolic link; remove it");
    if (Fd < 0) RunError(RunErrorCodeFor(errno), Path);
}

bool FileLock::TryTake(bool shared) {
    int err = shared ? PlatLockShared(Fd, 0) : PlatLockExclusive(Fd, 0);
    if (err == 0) return Taken = true;
    if (err != EWOULDBLOCK) {
        Release();
        RunError(RunErrorCodeFor(err), Path);
    }
    return false;
}

bool FileLock::Wait(int idleSeconds, LockWait* wait, const std::string& why, bool shared) {
    // The wait goes in short steps, so that between them the holder's
    // progress and the waiter's own business can be looked at.
    constexpr int StepMs = 250;
    const int64_t limitMs = int64_t(idleSeconds) * 1000;
    const bool watchProgress = wait && wait->Progress;
    std::string progress = watchProgress ? wait->Progress() : std::string();
    int64_t start = PlatMonotonicMs(), lastProgress = start;
    LockWait quiet;
    LockWait& w = wait ? *wait : quiet;
    if (w.StartMs < 0 || !w.Continued) w.StartMs = start;
    // The end of a long wait is told here unless the task waits again.
    auto over = [&](bool always) {
        if (always || !w.Continued) w.Over();
    };
    for (;;) {
        int64_t now = PlatMonotonicMs();
        int64_t left = limitMs - (now - lastProgress);
        if (left <= 0) {
            over(true);
            Release();
            RunError(5, Path, why.empty() ? "another program holds the character file; nothing was changed" : why);
        }
        int step = int(std::min<int64_t>(StepMs, left));
        int err = shared ? PlatLockShared(Fd, step) : PlatLockExclusive(Fd, step);
        if (err == 0) {
            Taken = true;
            over(false);
            return true;
        }
        if (err != EWOULDBLOCK) {
            over(true);
            Release();
            RunError(RunErrorCodeFor(err), Path);
        }
        if (w.Done && w.Done()) {
            over(false);
            Release();
            return false;
        }
        now = PlatMonotonicMs();
        if (watchProgress) {
            std::string p = w.Progress();
            if (p != progress) {
                progress = std::move(p);
                lastProgress = now;
            }
        }
        if (now - w.StartMs >= LongLockWaitMs && !w.Told && w.Long) {
            w.Told = true;
            w.Long(true);
        }
    }
}

void FileLock::Release() {
    if (Fd >= 0) PlatFiles.Close(Fd); // closing drops the lock
    Fd = -1;
    Taken = false;
}

FileLock::~FileLock() { Release(); }

namespace {

// Gathered output is handed to the work file in blocks of this size.
constexpr size_t RewriteBlock = 64 * 1024;

} // namespace

Rewrite::Rewrite(const std::string& target, const std::string& workFile)
    : Target(target), WorkFile(workFile), Fd(CreateWorkFile(workFile)) {
    // Keeps the sysop's permissions of the file replaced.
    struct stat st;
    if (PlatFiles.Stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) PlatFiles.Fchmod(Fd, st.st_mode & 07777);
    Buf.resize(RewriteBlock);
}

Rewrite::~Rewrite() {
    if (Fd < 0) return;
    PlatFiles.Close(Fd);
    DosRetry([&] { return PlatFiles.Unlink(WorkFile.c_str()); });
}

void Rewrite::WriteOut(const char* p, size_t n) {
    if (WriteAll(Fd, p, n)) return;
    int err = errno;
    PlatFiles.Close(Fd);
    Fd = -1;
    DropWorkFile(WorkFile, Target, err);
}

void Rewrite::MakeRoom(size_t n) {
    if (Fd >= 0 && Len > 0) {
        WriteOut(Buf.data(), Len);
        Len = 0;
    }
    if (Buf.size() - Len < n) Buf.resize(std::max(Buf.size() * 2, Len + n));
}

void Rewrite::Put(const char* p, size_t n) {
    if (Fd < 0) {
        Append(p, n);
        return;
    }
    if (Len > 0) WriteOut(Buf.data(), Len);
    Len = 0;
    WriteOut(p, n);
}

void Rewrite::Commit() {
    if (Len > 0) WriteOut(Buf.data(), Len);
    Len = 0;
    int fd = Fd;
    Fd = -1;
    // The data is on disk before the rename makes it the file.
    if (DosRetry([&] { return PlatFiles.Fsync(fd); }) != 0) {
        int err = errno;
        PlatFiles.Close(fd);
        DropWorkFile(WorkFile, Target, err);
    }
    // An interrupted close has still closed the file (and the data is
    // already flushed); it is never repeated.
    if (PlatFiles.Close(fd) != 0 && errno != EINTR) DropWorkFile(WorkFile, Target, errno);
    if (DosRetry([&] { return PlatFiles.Rename(WorkFile.c_str(), Target.c_str()); }) != 0) {
        int err = errno;
        PlatFiles.Unlink(WorkFile.c_str());
        RunError(RunErrorCodeFor(err), Target);
    }

    // The rename itself is made durable by flushing the directory.
    if (!DosSyncDirectoryOf(Target)) {
        int code = RunErrorCodeFor(errno);
        RunError(code == 100 ? 101 : code, Target, "the new file is in place but may not be on disk yet");
    }
}

bool DosSyncDirectoryOf(const std::string& path) {
    // A directory that cannot be opened for reading cannot be flushed this
    // way; what was done in it stands all the same.
    std::string dir, name;
    SplitPath(path, dir, name);
    int dfd = DosRetry([&] { return PlatFiles.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (dfd < 0) return true;
    int synced = DosRetry([&] { return PlatFiles.Fsync(dfd); });
    int err = errno;
    PlatFiles.Close(dfd);
    errno = err;
    return synced == 0;
}

std::vector<std::string> DosFilesStartingWith(const std::string& pathPrefix) {
    std::string dir, name;
    SplitPath(pathPrefix, dir, name);
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    size_t slash = pathPrefix.find_last_of('/');
    std::string lead = slash == std::string::npos ? std::string() : pathPrefix.substr(0, slash + 1);
    while (dirent* e = ::readdir(d)) {
        if (::strncasecmp(e->d_name, name.c_str(), name.size()) == 0) found.push_back(lead + e->d_name);
    }
    ::closedir(d);
    return found;
}

void ReplaceFile(const std::string& target, const std::string& workFile, const std::string& contents) {
    Rewrite out(target, workFile);
    out.Put(contents.data(), contents.size());
    out.Commit();
}

void CheckWorkFile(const std::string& workFile) {
    PlatFiles.Close(CreateWorkFile(workFile));
    PlatFiles.Unlink(workFile.c_str());
}
