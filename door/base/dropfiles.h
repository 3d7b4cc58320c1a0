// The drop files a BBS writes before it starts the door: eight formats, one
// reader each. A reader gives the file's record, or the start-up message
// that says why it could not be read; what the call makes of the record is
// the call plan's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The formats, for choosing a reader by the BBS type or by a file's name.
enum class DropFormat { DoorSys, Door32Sys, Dorinfo1Def, ChainTxt, PcboardSys, CallinfoBbs, SfdoorsDat, TribbsSys };

// What a drop file says of the caller and the line. A field the format does
// not carry keeps the value a call starts with.
struct DropRecord {
    std::string CallerName;
    std::string CallerLocation;
    std::string CallerPhone;
    std::string CallerAlias;
    bool GraphicsMode = true;
    int16_t SecurityLevel = 0;
    int16_t MinutesAllowed = 60;
    bool ErrorCorrecting = false;
    int16_t ComPort = 0;                // 1-4 = COM1-COM4, 0 = none
    int32_t BaudRate = 0;               // 0: a local call
    std::optional<int16_t> NodeNumber;  // none: the format has no node
    // DOOR32.SYS only: 0 local, 1 serial, 2 telnet on the inherited socket
    // CommHandle; -1 for the other formats.
    int16_t CommType = -1;
    int32_t CommHandle = -1;
};

// A reader's answer: the record, or (Failure not empty) the message.
struct DropRead {
    DropRecord Record;
    std::string Failure;
};

// The format a drop file's name tells, without regard to case: DOOR32.SYS,
// DOOR.SYS, DORINFO*.DEF (any node digits or letters), CHAIN.TXT,
// PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT or TRIBBS.SYS. Only the last part
// of a path counts. None for any other name.
std::optional<DropFormat> DropFormatForName(const std::string& path);
// The format the configured BBS type names (GAP, PCB, SF, RBBS, WC, TRIBBS,
// WWIV, DOOR32, in any case); none for another type.
std::optional<DropFormat> DropFormatForType(const std::string& bbsType);
// Reads the format's drop file in dir, the configured directory (ending in
// its separator). The messages name the file by the directory upper-cased,
// as the sysop wrote it, and the format's name.
DropRead ReadDropRecord(DropFormat format, const std::string& dir);
// Reads the file at path as the format's drop file; PCBOARD.SYS's user file
// is looked for beside it. The messages name the file by path, upper-cased
// like the configured one.
DropRead ReadDropRecordAt(DropFormat format, const std::string& path);

// Deletes blanks (0x20) from the start and then from the end of the text.
void DoorTrimBlanks(std::string& text);

// A 32-bit value into a 16-bit field: values beyond the field's range stop
// at its limit instead of keeping the low 16 bits.
int16_t ClampToInt16(int32_t value);
