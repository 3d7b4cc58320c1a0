// Door start-up and shutdown: the command line, the configuration file, the
// local logon and the drop file read, the call planned (door/base/callplan.h)
// and made the call's state, the line and the screen opened, and the exit
// procedure.
#pragma once

#include <string>
#include <vector>

#include "door/base/dropfiles.h"

// Everything before the game: configuration, caller, line, status line.
// Returns with CallerInfo filled, or ends the program after a message.
void DoorInit(int argc, char** argv);
// Runs once at every end of the program; gives the local screen's
// terminal back.
void DoorExitProc();

// The command line as the door was given it (parameter 0 is the program).
extern std::vector<std::string> DoorParams;

// Reads the configuration file and the drop file (or asks the local
// logon's name), plans the call and makes the plan the call's state
// (CallerInfo, DoorMode, LineCharset), or ends the program after a message.
// Opens no line but the one a failure is told on.
void DoorReadConfig();
// Reads the drop file at path (named on the command line) instead of the
// one in the configured directory: its format from its name (DOOR32.SYS,
// DOOR.SYS, DORINFO1.DEF, ... in any case), else from the BBS type.
void ReadDropFileAt(const std::string& path);
// Reads the format's drop file in DoorConfig.DropFilePath (which ends in a
// separator by then) and puts the caller the plan makes of it into
// CallerInfo, or writes its start-up message and ends the program with exit
// code 0. One entry per format as well.
void ReadDropFileOf(DropFormat format);
void ReadDoorSys();      // DOOR.SYS     (GAP and the other DOOR.SYS hosts)
void ReadDoor32Sys();    // DOOR32.SYS   (today's BBS hosts: sockets, stdio)
void ReadDorinfo1Def();  // DORINFO1.DEF (RBBS)
void ReadChainTxt();     // CHAIN.TXT    (WWIV)
void ReadCallinfoBbs();  // CALLINFO.BBS (WildCat!)
void ReadSfdoorsDat();   // SFDOORS.DAT  (Spitfire)
void ReadTribbsSys();    // TRIBBS.SYS   (TriBBS)
void ReadPcboardSys();   // PCBOARD.SYS and the caller's record in USERS (or USERS.SYS)
// A start-up message on the local console: two BELs, "\xFE ", the text, a line end.
void StartupMessage(const std::string& text);
// A start-up failure: the message, then the end of the program with code 0.
[[noreturn]] void StartupFail(const std::string& text);
// Exit code of a local logon (/L) whose console cannot show the local
// screen (no terminal, or one smaller than 80 x 25).
constexpr int LocalScreenExitCode = 1;
