// The sysop's shell (ALT+D): the local terminal goes to a shell while the
// caller waits, the line stays open, and both screens come back as they were.
#include "door/shell.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "door/base/halt.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/screencopy.h"
#include "door/wait.h"
#include "platform/platform.h"

namespace {

// The whole local screen while the shell runs.
Cell ShellScreen[ScreenCols * ScreenRows];

const std::string_view DroppedText = "Your sysop has dropped to DOS.....";
const std::string_view ExitText = "Type EXIT to return to the door.....";

// The run-time error code for a directory that cannot be made current.
int DirErrorCode(int err) { return err == ENOENT || err == ENOTDIR ? 3 : RunErrorCodeFor(err); }

// The door's current directory, held open so that it is made current again
// by what it is, not by a path the shell may have renamed or replaced.
struct SavedDirectory {
    int Fd = -1;
    std::string Name; // for the sysop's error line
    SavedDirectory() {
        char buf[PATH_MAX];
        Name = ::getcwd(buf, sizeof buf) ? buf : ".";
        Fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) RunError(DirErrorCode(errno), Name);
    }
    ~SavedDirectory() { ::close(Fd); }
    SavedDirectory(const SavedDirectory&) = delete;
    SavedDirectory& operator=(const SavedDirectory&) = delete;
    void MakeCurrent() const {
        if (::fchdir(Fd) != 0) RunError(DirErrorCode(errno), Name);
    }
};

} // namespace

bool SysopShellEnabled() {
    const char* on = std::getenv("TVDOOR_SYSOP_SHELL");
    return on != nullptr && std::string_view(on) == "1";
}

std::string SysopShellProgram() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* program = std::getenv(name);
        if (program != nullptr && *program != '\0') return program;
    }
    return "/bin/sh";
}

void SysopShell() {
    if (!SysopShellEnabled()) return;
    int col = ScrWhereX(), row = ScrWhereY();
    int fore = DoorForeColor(), back = DoorBackColor();
    SaveScreenRect(1, 1, ScreenCols, ScreenRows, ShellScreen);
    DoorSetColor(14, 0);
    DoorWriteLn();
    DoorWriteLn(DroppedText);
    {
        SavedDirectory dir;
        Scr.TextAttr = 7;
        ScrClear();
        LocalWrite(ExitText);
        LocalWrite("\r\n");
        // The caller must read why the door is quiet before the wait.
        DoorFlush();
        // A program that cannot be started is no error: the door goes on.
        // The line stays open; what the caller types meanwhile waits in the
        // device until the door reads it again.
        // The mirror steps aside for the shell: the sysop reads it there too.
        PlatRunProgram(SysopShellProgram(), std::string(ExitText) + "\r\n");
        dir.MakeCurrent();
    }
    RestoreScreenRect(1, 1, ScreenCols, ScreenRows, ShellScreen);
    ScrGotoXY(col, row);
    DoorSetColor(fore, back);
    DoorClearScreen();
    RepaintScreen(ShellScreen);
    DoorSetColor(fore, back);
    DoorWrite(" \b");
    DoorGotoXY(col, row);
}
