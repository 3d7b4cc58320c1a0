/*
 * Answers --help and --version on stdout and refuses bad command lines with one line on stderr.
 * The checks share one convention: -1 lets the program go on, and anything else is the exit code
 * main() should return. The door's check also runs the option parser, but into a record of its
 * own, so DoorOptions is not filled here.
 */
#include "door/base/usage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/base/options.h"

namespace {

bool IsQuestion(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0; }

int Answer(const char* arg, const ProgramUsage& usage) {
    if (std::strcmp(arg, "--help") == 0) {
        std::printf("usage: %s\n\n%s", usage.Synopsis, usage.Help);
        return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s (Talvenor) %s\n", usage.Name, TalvenorVersion);
        return 0;
    }
    return -1;
}

int Refuse(const std::string& why, const ProgramUsage& usage) {
    std::fprintf(stderr, "%s: %s; usage: %s\n", usage.Name, why.c_str(), usage.Synopsis);
    return UsageExitCode;
}

int Refuse(const char* arg, const ProgramUsage& usage) {
    return Refuse("unknown argument '" + std::string(arg) + "'", usage);
}

} // namespace

int AnswerHelpOrVersion(const char* arg, const ProgramUsage& usage) { return Answer(arg, usage); }

int RefuseArguments(const std::string& why, const ProgramUsage& usage) { return Refuse(why, usage); }

int CheckToolArguments(int argc, char** argv, const ProgramUsage& usage) {
    if (argc < 2) return -1;
    if (argc == 2) {
        int code = Answer(argv[1], usage);
        if (code >= 0) return code;
    }
    // Names the argument that does not belong: for both "--help x" and "x --help" that is "x".
    return Refuse(argv[IsQuestion(argv[1]) ? 2 : 1], usage);
}

int CheckDoorArguments(int argc, char** argv, const ProgramUsage& usage) {
    if (argc == 2) {
        int code = Answer(argv[1], usage);
        if (code >= 0) return code;
    }
    // As for the utilities, --help and --version stand alone.
    for (int i = 1; i < argc; ++i)
        if (IsQuestion(argv[i])) return Refuse(std::string(argv[i]) + " takes no other arguments", usage);
    DoorOptionsRecord options;
    std::string error;
    if (!ParseDoorOptions(std::vector<std::string>(argv, argv + argc), options, error)) return Refuse(error, usage);
    // Without a configuration file there is no call: the usage line, and no
    // log left wherever the door was run.
    if (options.Params.size() < 2) return Refuse(std::string("no configuration file given"), usage);
    return -1;
}
