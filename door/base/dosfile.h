// DOS file names on a POSIX file system, and the safe rewrite of shared files.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A system call, made again for as long as a signal interrupts it: EINTR
// is not a failure.
template <class Call>
auto DosRetry(Call call) {
    for (;;) {
        auto r = call();
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Letters a-z to A-Z; every other byte unchanged, as DOS shows a name.
std::string DoorUpperCase(const std::string& text);

// The path of an existing file whose name matches the last part of path
// without regard to case ("Char.Dat", "char.dat" and "CHAR.DAT" are one
// file); the exact spelling wins. When none exists, path itself, so a new
// file gets the spelling the program uses.
std::string DosResolve(const std::string& path);

// How a wait for another program's lock goes on (see FileLock::Wait).
struct LockWait {
    // A token of what the holder has written so far (the sizes and identities
    // of the files it rewrites): while it changes, the holder is at work and
    // the wait goes on without a limit.
    std::function<std::string()> Progress;
    // True once the wait is no longer needed (the holder took the waiter's
    // work in); the lock is then not taken.
    std::function<bool()> Done;
    // Told once the wait has lasted LongLockWaitMs (true), and at its end
    // after that (false).
    std::function<void(bool)> Long;
    // A task that waits more than once (a save waiting its turn, then the
    // file): its waits count as one from the first, and the end is told by
    // Over() rather than at the end of each wait.
    bool Continued = false;
    int64_t StartMs = -1;
    bool Told = false;
    // Tells the end of a long wait, if one was told.
    void Over() {
        if (!Told) return;
        Told = false;
        if (Long) Long(false);
    }
};
constexpr int LongLockWaitMs = 1000;

// An exclusive lock on the lock file beside a shared data file (never the
// data file itself, which a rewrite replaces). Held while the object lives.
// Made with a path, it waits for another program's lock up to waitSeconds
// and then ends the program with a clear message.
struct FileLock {
    FileLock() = default;
    explicit FileLock(const std::string& dataPath, int waitSeconds = 30);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Opens the lock file (created when missing, never through a link).
    void Open(const std::string& dataPath);
    // Takes the lock when nobody holds it; false at once otherwise. A shared
    // lock is kept out only by an exclusive one.
    bool TryTake(bool shared = false);
    // Waits for the lock. Without a wait (or without its Progress), the
    // holder has idleSeconds in all; with one, idleSeconds without progress.
    // Past that the program ends with run-time error 5 naming the lock file
    // and `why`. False when wait->Done ended the wait.
    bool Wait(int idleSeconds, LockWait* wait = nullptr, const std::string& why = {}, bool shared = false);
    // Lets go of the lock (and the file).
    void Release();
    bool Held() const { return Taken; }
    int Fd = -1;
    std::string Path;
    bool Taken = false;
};

// The lock file's name for a data file: "Char.Dat" -> "Char.Dat.lck" beside it.
std::string LockPathFor(const std::string& dataPath);

// A rewrite of the file at target, in progress: its new contents go to a
// fresh work file (a stale one, or a symbolic link planted in its place, is
// removed first, never written through) in blocks, as they are made, so that
// memory does not grow with the file. Commit flushes them to disk and renames
// the work file over target in one step, and flushes the rename too. A
// target that is a symbolic link is replaced by a plain file, with the
// permissions of the file replaced. On any failure before the rename the work
// file is removed, target is left as it was and the program ends with a
// run-time error naming the file; a failure to flush the rename leaves the
// new target in place and ends the same way. A rewrite that ends without
// Commit (the program ends while reading) removes its work file.
//
// Made without a file, a Rewrite keeps everything in memory (Text()).
struct Rewrite {
    Rewrite() = default;
    Rewrite(const std::string& target, const std::string& workFile);
    ~Rewrite();
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // Room for n more bytes at the end of what is gathered; the caller
    // writes up to n bytes there and then calls Added with how many. A full
    // block is handed to the file first.
    char* Room(size_t n) {
        if (Buf.size() - Len < n) MakeRoom(n);
        return Buf.data() + Len;
    }
    void Added(size_t n) { Len += n; }
    void Append(const char* p, size_t n) {
        std::memcpy(Room(n), p, n);
        Len += n;
    }
    // A large piece: what is gathered, then the piece, go straight to the file.
    void Put(const char* p, size_t n);
    // Flushes, renames and flushes the rename (see above).
    void Commit();
    // Everything written, when there is no file.
    std::string Text() const { return Buf.substr(0, Len); }

    std::string Target, WorkFile;
    int Fd = -1; // the open work file, until it is committed or dropped

private:
    void MakeRoom(size_t n);
    void WriteOut(const char* p, size_t n);
    std::string Buf; // gathered output: Buf[0, Len)
    size_t Len = 0;
};

// Flushes the directory that holds path, so that the renames and removals
// made in it so far are on disk. False when it could not be flushed (errno
// set); a directory that cannot be opened for reading counts as flushed.
bool DosSyncDirectoryOf(const std::string& path);

// The paths of the files in the directory of pathPrefix whose names begin
// with its last part, matched without regard to case, in no set order.
std::vector<std::string> DosFilesStartingWith(const std::string& pathPrefix);

// A whole new content for target at once, as a Rewrite writes it.
void ReplaceFile(const std::string& target, const std::string& workFile, const std::string& contents);

// Makes sure the work file can be created (fresh, as ReplaceFile creates it)
// and removes it again; a run-time error naming it otherwise.
void CheckWorkFile(const std::string& workFile);

// In a game directory shared by a group (its set-group-ID bit set, as the
// package makes it), the files this program creates there are
// group-writable whatever the caller's umask: every node and every sysop
// user of the group can then take the lock and rewrite. Elsewhere the umask
// stays as it is.
void DosShareWithGroup(const std::string& dir = ".");

// True when a file of that name exists (matched without regard to case) and
// is not a directory. Whether it can be read is the opening step's business:
// BBS packages often leave drop files read-only to the door.
bool DoorFileExists(const std::string& name);

// A file opened for plain reads, closed when it goes out of scope. Only a
// regular file opens (a FIFO or a device would block or never end), and it
// is never written.
struct ReadOnlyFile {
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool Open(const std::string& path);
    // Exactly count bytes at offset; false on a read error or a short file.
    bool ReadAt(int64_t offset, size_t count, std::string& out);
    int Fd = -1;
};

// Reading a file's bytes with plain reads; a text reader then works on them
// in memory, so a read error can be told from a bad field.
enum class LoadResult { Ok, OpenFailed, ReadFailed };
// The whole file up to and including its first 0x1A (the text reader ends
// the file there); only a regular file opens.
LoadResult DoorLoadFile(const std::string& path, std::string& data);
