// The caller and the line, as the drop file (or the local logon) gives
// them, and the door's configuration file: filled at start-up, read by the
// console and the game.
#pragma once

#include <cstdint>
#include <string>

struct CallerInfoRecord {
    std::string CallerName;
    std::string CallerFirstName;
    std::string CallerLocation;
    std::string CallerPhone;
    std::string CallerAlias;
    bool GraphicsMode = true;
    int16_t SecurityLevel = 0;
    int32_t BaudRate = 0;        // the rate the status line shows (0 in a local call)
    int16_t MinutesAllowed = 60;
    bool ErrorCorrecting = false;
    int16_t NodeNumber = 1;
    int16_t ComPort = 0;         // 1-4 = COM1-COM4, 0 = none
    int16_t NonstandardIrq = 0;
    // The line as DOOR32.SYS gives it: 0 local, 1 serial, 2 telnet on the
    // inherited socket whose descriptor is CommHandle. -1 when the drop file
    // has no such field.
    int16_t CommType = -1;
    int32_t CommHandle = -1;
};
extern CallerInfoRecord CallerInfo;

// The five lines of the door configuration file.
struct DoorConfigRecord {
    std::string BbsType;
    std::string DropFilePath;
    std::string BbsName;
    std::string SysopName;
    int32_t LockedBaud = 0;
};
extern DoorConfigRecord DoorConfig;

// True in a remote call (the call's mode is not local): what is shown goes
// to the line too.
bool RemoteMode();
