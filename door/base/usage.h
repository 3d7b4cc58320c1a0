// The programs' command lines: --help and --version are answered before any
// file is touched, and an argument a program does not know is refused with
// its usage line, so a typo never runs a reset or a night's maintenance.
#pragma once

#include <string>

// The release of every program, as --version shows it.
constexpr const char* TalvenorVersion = "4.2b";

struct ProgramUsage {
    const char* Name;     // "tvreset"
    const char* Synopsis; // the usage line without "usage: "
    const char* Help;     // what the program does, shown after the usage line
};

// Exit code of a command line that was refused.
constexpr int UsageExitCode = 2;

// For a program that takes no arguments of its own: -1 when argv holds none
// (the program goes on); otherwise the code main() returns after --help or
// --version (0) or a refused argument (UsageExitCode, with a one-line usage
// message on stderr).
int CheckToolArguments(int argc, char** argv, const ProgramUsage& usage);

// For the door, whose positional parameters (configuration file, /L, IRQ)
// are its own: --help or --version alone is answered; a command line
// without a configuration file, one with --help or --version among other
// arguments, and one its options refuse (an unknown option, a missing or
// bad value, two lines named) are refused with the reason and the usage
// line; else -1.
int CheckDoorArguments(int argc, char** argv, const ProgramUsage& usage);

// For a program with options of its own, which it parses itself: the code
// main() returns when arg is --help or --version (0, after the answer),
// else -1.
int AnswerHelpOrVersion(const char* arg, const ProgramUsage& usage);
// Refuses a command line: "<name>: <why>; usage: <synopsis>" on stderr;
// returns UsageExitCode.
int RefuseArguments(const std::string& why, const ProgramUsage& usage);
