// The drop files a BBS writes before it starts the door: eight formats, one
// reader each. Every reader looks for its file in DoorConfig.DropFilePath
// (which ends in a separator by then), fills CallerInfo and returns, or
// writes its start-up message and ends the program with exit code 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Text formats.
void ReadDoorSys();      // DOOR.SYS     (GAP and the other DOOR.SYS hosts)
void ReadDoor32Sys();    // DOOR32.SYS   (today's BBS hosts: sockets, stdio)
void ReadDorinfo1Def();  // DORINFO1.DEF (RBBS)
void ReadChainTxt();     // CHAIN.TXT    (WWIV)
void ReadCallinfoBbs();  // CALLINFO.BBS (WildCat!)
void ReadSfdoorsDat();   // SFDOORS.DAT  (Spitfire)
void ReadTribbsSys();    // TRIBBS.SYS   (TriBBS)
// Binary: PCBOARD.SYS and the caller's record in the user file USERS (or
// USERS.SYS, as some hosts name it).
void ReadPcboardSys();

// The formats, for choosing a reader by the BBS type or by a file's name.
enum class DropFormat { DoorSys, Door32Sys, Dorinfo1Def, ChainTxt, PcboardSys, CallinfoBbs, SfdoorsDat, TribbsSys };
// The format a drop file's name tells, without regard to case: DOOR32.SYS,
// DOOR.SYS, DORINFO*.DEF (any node digits or letters), CHAIN.TXT,
// PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT or TRIBBS.SYS. Only the last part
// of a path counts. None for any other name.
std::optional<DropFormat> DropFormatForName(const std::string& path);
// Reads the format's drop file in the configured directory.
void ReadDropFile(DropFormat format);
// Reads the file at path as the format's drop file, instead of looking in
// the configured directory; PCBOARD.SYS's user file is looked for beside it.
// The messages name the file by path, upper-cased like the configured one.
void ReadDropFileAs(DropFormat format, const std::string& path);

// Deletes blanks (0x20) from the start and then from the end of the text.
void DoorTrimBlanks(std::string& text);

// A 32-bit value into a 16-bit field: values beyond the field's range stop
// at its limit instead of keeping the low 16 bits.
int16_t ClampToInt16(int32_t value);
