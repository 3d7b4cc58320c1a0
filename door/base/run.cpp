// The body of every program's main(), and its one way out.
#include "door/base/run.h"

#include <cstdio>
#include <exception>
#include <string>

#include "door/base/dosfile.h"
#include "door/base/halt.h"

int RunProgramBody(void (*body)(), void (*exitProc)()) {
    int code = 0;
    std::string errorLine;
    ProgramEnding = ProgramEnd{};
    try {
        DosShareWithGroup();
        body();
    } catch (const ProgramEnd& end) {
        code = end.Code;
        if (end.RuntimeError) errorLine = end.Message;
        ProgramEnding = end;
    } catch (const std::exception& e) {
        code = 255;
        errorLine = std::string("Internal error: ") + e.what();
        ProgramEnding = ProgramEnd{code, false, errorLine, EndReason::Error};
    }
    try {
        exitProc();
    } catch (...) {
        // The exit procedure must never keep the terminal from being given back.
    }
    if (!errorLine.empty()) std::fprintf(stderr, "%s\n", errorLine.c_str());
    return code;
}
