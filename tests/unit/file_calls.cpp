#include "tests/unit/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/files.h"

namespace {

std::vector<FileFault> Faults;
std::vector<std::string> Entries;
std::function<void(const std::string&)> Hook;
bool InHook = false;

// Logs a call; the test's hook hears it (but not the calls it makes itself).
void Note(std::string entry) {
    Entries.push_back(std::move(entry));
    if (!Hook || InHook) return;
    InHook = true;
    Hook(Entries.back());
    InHook = false;
}
std::map<int, std::string> OpenNames;
PlatFileCalls Saved;

std::string NameOf(int fd) {
    auto it = OpenNames.find(fd);
    return it == OpenNames.end() ? "fd" + std::to_string(fd) : it->second;
}

// The fault planned for this call, used up by one; null when it goes through.
FileFault* Planned(const std::string& call, const std::string& path) {
    for (FileFault& f : Faults) {
        if (f.Call != call || f.Path != path || f.Times == 0) continue;
        if (f.Times > 0) --f.Times;
        return &f;
    }
    return nullptr;
}

int Fail(int err) {
    errno = err;
    return -1;
}

int Open(const char* path, int flags, mode_t mode) {
    Note(std::string("open ") + path);
    if (FileFault* f = Planned("open", path)) return Fail(f->Err);
    int fd = PlatFileCallsReal.Open(path, flags, mode);
    if (fd >= 0) OpenNames[fd] = path;
    return fd;
}

ssize_t Read(int fd, void* buf, size_t count) {
    Note("read " + NameOf(fd));
    if (FileFault* f = Planned("read", NameOf(fd))) return Fail(f->Err);
    return PlatFileCallsReal.Read(fd, buf, count);
}

ssize_t Write(int fd, const void* buf, size_t count) {
    Note("write " + NameOf(fd));
    if (FileFault* f = Planned("write", NameOf(fd))) {
        if (f->Short == 0) return Fail(f->Err);
        count = std::min(count, f->Short);
    }
    return PlatFileCallsReal.Write(fd, buf, count);
}

ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset) {
    Note("write " + NameOf(fd));
    if (FileFault* f = Planned("write", NameOf(fd))) {
        if (f->Short == 0) return Fail(f->Err);
        count = std::min(count, f->Short);
    }
    return PlatFileCallsReal.Pwrite(fd, buf, count, offset);
}

int Fdatasync(int fd) {
    Note("fsync " + NameOf(fd));
    if (FileFault* f = Planned("fsync", NameOf(fd))) return Fail(f->Err);
    return PlatFileCallsReal.Fdatasync(fd);
}

int Fsync(int fd) {
    Note("fsync " + NameOf(fd));
    if (FileFault* f = Planned("fsync", NameOf(fd))) return Fail(f->Err);
    return PlatFileCallsReal.Fsync(fd);
}

int Close(int fd) {
    std::string name = NameOf(fd);
    Note("close " + name);
    OpenNames.erase(fd);
    // As on Linux, a failed close has still let go of the descriptor.
    int r = PlatFileCallsReal.Close(fd);
    if (FileFault* f = Planned("close", name)) return Fail(f->Err);
    return r;
}

int Rename(const char* from, const char* to) {
    Note(std::string("rename ") + from + " " + to);
    if (FileFault* f = Planned("rename", from)) return Fail(f->Err);
    return PlatFileCallsReal.Rename(from, to);
}

int Unlink(const char* path) {
    Note(std::string("unlink ") + path);
    if (FileFault* f = Planned("unlink", path)) return Fail(f->Err);
    return PlatFileCallsReal.Unlink(path);
}

} // namespace

FileCallScript::FileCallScript(std::vector<FileFault> faults) {
    Faults = std::move(faults);
    Entries.clear();
    OpenNames.clear();
    Saved = PlatFiles;
    PlatFiles.Open = Open;
    PlatFiles.Read = Read;
    PlatFiles.Write = Write;
    PlatFiles.Pwrite = Pwrite;
    PlatFiles.Fsync = Fsync;
    PlatFiles.Fdatasync = Fdatasync;
    PlatFiles.Close = Close;
    PlatFiles.Rename = Rename;
    PlatFiles.Unlink = Unlink;
}

FileCallScript::~FileCallScript() {
    PlatFiles = Saved;
    Faults.clear();
    Hook = nullptr;
}

void FileCallScript::OnCall(std::function<void(const std::string&)> hook) { Hook = std::move(hook); }

const std::vector<std::string>& FileCallScript::Log() const { return Entries; }

int FileCallScript::First(const std::string& entry) const {
    for (size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i] == entry) return int(i);
    return -1;
}

int FileCallScript::Last(const std::string& entry) const {
    for (size_t i = Entries.size(); i-- > 0;)
        if (Entries[i] == entry) return int(i);
    return -1;
}
