// DOS file names on a POSIX file system, and the safe rewrite of shared files.
#pragma once

#include <string>

// The path of an existing file whose name matches the last part of path
// without regard to case ("Char.Dat", "char.dat" and "CHAR.DAT" are one
// file); the exact spelling wins. When none exists, path itself, so a new
// file gets the spelling the program uses.
std::string DosResolve(const std::string& path);

// An exclusive lock on the lock file beside a shared data file (never the
// data file itself, which a rewrite replaces). Held while the object lives.
// Waits up to waitSeconds for another program's lock, then ends the program
// with a clear message.
struct FileLock {
    explicit FileLock(const std::string& dataPath, int waitSeconds = 30);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int Fd = -1;
};

// The lock file's name for a data file: "Char.Dat" -> "Char.Dat.lck" beside it.
std::string LockPathFor(const std::string& dataPath);

// Replaces the file at target with contents, safely: the contents go to the
// work file first, are flushed to disk and renamed over target in one step.
// On any failure the work file is removed, target is left as it was and the
// program ends with a run-time error naming the file.
void ReplaceFile(const std::string& target, const std::string& workFile, const std::string& contents);

// Makes the file at path exist with length 0 (created with mode 0666 less the
// umask when missing). On failure the program ends with a run-time error.
void EmptyFile(const std::string& path);
