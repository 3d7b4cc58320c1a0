// The file layer's system calls as a test sees and steers them. While a
// FileCallScript lives, every open, read, write, fsync, close, rename and
// unlink through PlatFiles is logged by the name of its file ("write
// Temp.dat", "fsync .", "rename Temp.dat Char.Dat"; a write at an offset
// logs as "write", a data flush as "fsync"), and its faults make chosen
// calls fail; its end puts the real calls back.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FileFault {
    std::string Call; // "open", "read", "write", "fsync", "close", "rename", "unlink"
    std::string Path; // the file; for calls on an open file, the name it was opened by
    int Err = 0;      // the errno the call fails with
    int Times = 1;    // how many matching calls fail; -1: every one
    size_t Short = 0; // write only: takes at most this many bytes and succeeds instead
};

class FileCallScript {
public:
    explicit FileCallScript(std::vector<FileFault> faults = {});
    ~FileCallScript();
    FileCallScript(const FileCallScript&) = delete;
    FileCallScript& operator=(const FileCallScript&) = delete;

    const std::vector<std::string>& Log() const;
    // Heard before each call goes through, by its log entry: what another
    // program does at that moment (its own file calls are logged but not
    // heard).
    void OnCall(std::function<void(const std::string&)> hook);
    // The position of the first (or last) entry equal to entry; -1 when none.
    int First(const std::string& entry) const;
    int Last(const std::string& entry) const;
};
