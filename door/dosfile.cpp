#include "door/dosfile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/halt.h"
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
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

std::string DosResolve(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return path;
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

std::string LockPathFor(const std::string& dataPath) { return dataPath + ".lck"; }

FileLock::FileLock(const std::string& dataPath, int waitSeconds) {
    std::string lockPath = DosResolve(LockPathFor(dataPath));
    Fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (Fd < 0) RunError(RunErrorCodeFor(errno), lockPath);
    int err = PlatLockExclusive(Fd, waitSeconds * 1000);
    if (err != 0) {
        ::close(Fd);
        Fd = -1;
        if (err == EWOULDBLOCK)
            RunError(5, lockPath, "another program holds the character file; nothing was changed");
        RunError(RunErrorCodeFor(err), lockPath);
    }
}

FileLock::~FileLock() {
    if (Fd >= 0) ::close(Fd); // closing drops the lock
}

void ReplaceFile(const std::string& target, const std::string& workFile, const std::string& contents) {
    int fd = ::open(workFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RunError(RunErrorCodeFor(errno), workFile);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777); // keep the sysop's permissions
    bool ok = WriteAll(fd, contents.data(), contents.size()) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(workFile.c_str());
        RunError(RunErrorCodeFor(err) == 100 ? 101 : RunErrorCodeFor(err), target);
    }
    if (::rename(workFile.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(workFile.c_str());
        RunError(RunErrorCodeFor(err), target);
    }
    // Make the rename itself durable.
    std::string dir, name;
    SplitPath(target, dir, name);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void EmptyFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RunError(RunErrorCodeFor(errno), path);
    if (::close(fd) != 0) RunError(RunErrorCodeFor(errno), path);
}
