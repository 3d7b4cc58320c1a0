#include "tests/unit/support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "door/base/halt.h"
#include "door/base/reset.h"
#include "door/screen.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

void DoorTest::FreshMachine() {
    Fake::Reset();
    DoorResetState();
    // The state the door's start-up leaves: window rows 1-23, attribute 7.
    ScrSetWindow(1, 1, ScreenCols, 23);
}

void DoorTest::SetUp() {
    FreshMachine();
    char buf[4096];
    OldDir = getcwd(buf, sizeof buf) ? buf : ".";
    char tmpl[] = "/tmp/tvtest.XXXXXX";
    Dir = mkdtemp(tmpl);
    if (chdir(Dir.c_str()) != 0) std::abort();
}

void DoorTest::TearDown() {
    if (chdir(OldDir.c_str()) != 0) std::abort();
    std::string cmd = "rm -rf '" + Dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", Dir.c_str());
}

ProgramEnd DoorTest::RunToEnd(const std::function<void()>& f) {
    try {
        f();
    } catch (const ProgramEnd& e) {
        return e;
    }
    return ProgramEnd{-1, false, {}};
}

void DoorTest::WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
}

std::string DoorTest::ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool DoorTest::FileExists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

std::string ScreenRow(int y) {
    std::string s;
    for (int x = 1; x <= ScreenCols; ++x) s += char(CellChar(x, y));
    return s;
}

std::string ScreenAttrs(int y) {
    std::string s;
    char buf[3];
    for (int x = 1; x <= ScreenCols; ++x) {
        std::snprintf(buf, sizeof buf, "%02X", CellAttr(x, y));
        s += buf;
    }
    return s;
}

uint8_t CellChar(int x, int y) { return Scr.VideoMem[(y - 1) * ScreenCols + (x - 1)].Ch; }
uint8_t CellAttr(int x, int y) { return Scr.VideoMem[(y - 1) * ScreenCols + (x - 1)].Attr; }

std::string ScreenRowTrimmed(int y) {
    std::string s = ScreenRow(y);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
