// tvmaint: the nightly maintenance. The sysop runs it once a day in the
// directory of the character file; it takes no parameters.
#include <cstdio>
#include <exception>
#include <string>

#include "door/halt.h"
#include "game/maint.h"
#include "platform/platform.h"

int main() {
    int code = 0;
    std::string errorLine;
    try {
        RunMaintenance();
    } catch (const ProgramEnd& end) {
        code = end.Code;
        if (end.RuntimeError) errorLine = end.Message;
    } catch (const std::exception& e) {
        code = 255;
        errorLine = std::string("Internal error: ") + e.what();
    }
    // Leave the sysop's terminal in its ordinary colour.
    PlatConsoleColor(7);
    if (!errorLine.empty()) std::fprintf(stderr, "%s\n", errorLine.c_str());
    return code;
}
