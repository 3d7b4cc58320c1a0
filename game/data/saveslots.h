// Slots for saves that wait beside the character file.
//
// A save that finds the file busy writes its record in place into a slot
// file, "Char.Dat.slot.<k>", and holds that file's lock while it waits. The
// slot files stay from call to call at one size, so that making a record
// durable is a data write and one flush, with no new name and no journal
// commit. A slot holds a header line (stamp, process, length, checksum) and
// the record's ten CR LF lines; a record cut short by a crash fails its
// checksum and counts as never written.
//
// Whoever rewrites the character file with the slots' records then marks
// them taken in "Char.Dat.taken", in one write and one flush: a slot's
// record is waiting until the mark names its stamp and process. The marks
// go in two halves written in turn, each with its generation and checksum,
// so that a write cut short leaves the other half standing: the records it
// would have marked are then taken in again, into the very file that already
// holds them, which changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/base/dosfile.h"

constexpr int MaxSaveSlots = 512;
constexpr size_t SaveSlotBytes = 4096;

// A record waiting in a slot.
struct SlotSave {
    int Slot = -1;
    std::string Path;
    int64_t Stamp = 0;
    int Process = 0;
    std::string Text; // the record's lines, as a save writes them
};

// The slot file k beside the character file at charPath; the file of marks.
std::string SaveSlotPath(const std::string& charPath, int k);
std::string TakenMarksPath(const std::string& charPath);

// The bytes of a slot holding text at that stamp and process.
std::string SlotContents(int64_t stamp, int process, const std::string& text);

// The slots' records not yet taken, oldest first. With strict, a slot that
// is a symbolic link (run-time error 5) or not a regular file (106) ends
// the program naming it; without, it is passed over.
std::vector<SlotSave> ReadSlotSaves(const std::string& charPath, bool strict);

// With the character file's lock held and the file holding these records in
// place: they are marked taken, on disk before this returns; a failure ends
// the program with a run-time error naming the file of marks.
void MarkSlotsTaken(const std::string& charPath, const std::vector<SlotSave>& saves);

// A count that moves on each time a save has written its record into a
// slot, kept in "Char.Dat.slots": a rewrite that finds it where it was
// knows that no record came since it looked, without reading the slots.
// (Only a hint: two saves moving it at once may move it by one.)
uint64_t SlotWrites(const std::string& charPath);
void NoteSlotWritten(const std::string& charPath);

// Waits up to ms for the saves writing their record into a slot right now
// (each holds "Char.Dat.writing.lck" shared while it claims and writes):
// true once none is, false when the time ran out.
bool WaitForSlotWriters(const std::string& charPath, int ms);

// With the character file's lock held, after the waiting saves were taken
// in: the slots nobody holds and whose records are in are removed, so that
// the number of slots the saves look through follows the crowds of the day
// (the nightly run does this). A save that claims a slot being removed
// makes it afresh.
void TidySlots(const std::string& charPath);

// A slot this save holds while it waits.
struct HeldSlot {
    HeldSlot() = default;
    ~HeldSlot() { Release(); }
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;
    // Takes a free slot, the search starting at `first`: one no other save
    // holds and whose record, if any, is taken. Writes text in it and
    // flushes it. False when every slot is in use or the write failed; the
    // save then waits for the file without one.
    bool Claim(const std::string& charPath, int first, const std::string& text);
    // Whether the record has been marked taken.
    bool Taken() const;
    void Release();
    bool Held() const { return Fd >= 0; }

    int Fd = -1;
    FileLock Writing; // "Char.Dat.writing.lck", shared while the record is written
    std::string CharPath;
    SlotSave Save;
};
