// The door's command line: its own parameters and the options after them.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/base/options.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words{"tvdoor"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The record as one line, so that a table row states all of it.
std::string Shown(const DoorOptionsRecord& o) {
    std::string s;
    for (size_t i = 1; i < o.Params.size(); ++i) s += o.Params[i] + " ";
    s += "|";
    if (!o.DropFile.empty()) s += " drop=" + o.DropFile;
    switch (o.Line) {
    case LineOption::None: break;
    case LineOption::Stdio: s += " stdio"; break;
    case LineOption::Socket: s += " socket=" + std::to_string(o.SocketFd); break;
    case LineOption::Connect: s += " connect=" + o.Host + "/" + o.Port; break;
    }
    if (o.Raw) s += " raw";
    if (o.Node >= 0) s += " node=" + std::to_string(o.Node);
    if (!o.LogFile.empty()) s += " log=" + o.LogFile;
    if (o.CharsetGiven) s += std::string(" charset=") + CharsetName(o.LineCharset);
    return s;
}

TEST(DoorOptions, CommandLinesTheDoorTakes) {
    struct Case {
        const char* Line;
        const char* Parsed;
    } cases[] = {
        {"", "|"},
        {"TALVENOR.cfg", "TALVENOR.cfg |"},
        {"TALVENOR.cfg /L", "TALVENOR.cfg /L |"},
        {"TALVENOR.cfg -1 extra", "TALVENOR.cfg -1 extra |"},
        {"TALVENOR.cfg --raw --drop-file %ndoor32.sys", "TALVENOR.cfg | drop=%ndoor32.sys raw"},
        {"TALVENOR.cfg --stdio --drop-file /bbs/node1/DOOR.SYS", "TALVENOR.cfg | drop=/bbs/node1/DOOR.SYS stdio"},
        {"TALVENOR.cfg --connect 127.0.0.1:4455 --drop-file d", "TALVENOR.cfg | drop=d connect=127.0.0.1/4455"},
        {"TALVENOR.cfg --connect [::1]:23", "TALVENOR.cfg | connect=::1/23"},
        {"TALVENOR.cfg --connect=localhost:23", "TALVENOR.cfg | connect=localhost/23"},
        {"TALVENOR.cfg --socket 14 --raw --node 3", "TALVENOR.cfg | socket=14 raw node=3"},
        {"TALVENOR.cfg --socket=0 --log /var/log/tv.log", "TALVENOR.cfg | socket=0 log=/var/log/tv.log"},
        {"--stdio TALVENOR.cfg 5", "TALVENOR.cfg 5 | stdio"},
        {"TALVENOR.cfg --stdio --stdio", "TALVENOR.cfg | stdio"},
        {"TALVENOR.cfg --socket 5 --charset UTF8", "TALVENOR.cfg | socket=5 charset=utf8"},
        {"TALVENOR.cfg --charset=auto --stdio", "TALVENOR.cfg | stdio charset=auto"},
        {"TALVENOR.cfg --charset cp437", "TALVENOR.cfg | charset=cp437"},
        // /L counts only as the second parameter.
        {"TALVENOR.cfg 3 /L --stdio", "TALVENOR.cfg 3 /L | stdio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        DoorOptionsRecord o;
        std::string error;
        ASSERT_TRUE(ParseDoorOptions(Words(c.Line), o, error)) << error;
        EXPECT_EQ(Shown(o), c.Parsed);
        EXPECT_EQ(o.Params.at(0), "tvdoor");
    }
}

TEST(DoorOptions, CommandLinesTheDoorRefuses) {
    struct Case {
        const char* Line;
        const char* Error;
    } cases[] = {
        {"TALVENOR.cfg --bogus", "unknown argument '--bogus'"},
        {"TALVENOR.cfg --", "unknown argument '--'"},
        {"TALVENOR.cfg --socket", "--socket needs a value"},
        {"TALVENOR.cfg --socket --raw", "--socket needs a value"},
        {"TALVENOR.cfg --drop-file=", "--drop-file needs a value"},
        {"TALVENOR.cfg --log", "--log needs a value"},
        {"TALVENOR.cfg --socket x", "--socket takes a descriptor number, not 'x'"},
        {"TALVENOR.cfg --socket -3", "--socket takes a descriptor number, not '-3'"},
        {"TALVENOR.cfg --socket 3x", "--socket takes a descriptor number, not '3x'"},
        {"TALVENOR.cfg --connect 127.0.0.1", "--connect takes HOST:PORT, not '127.0.0.1'"},
        {"TALVENOR.cfg --connect 127.0.0.1:", "--connect takes HOST:PORT, not '127.0.0.1:'"},
        {"TALVENOR.cfg --connect :23", "--connect takes HOST:PORT, not ':23'"},
        {"TALVENOR.cfg --connect host:70000", "--connect takes HOST:PORT, not 'host:70000'"},
        {"TALVENOR.cfg --node one", "--node takes a node number, not 'one'"},
        {"TALVENOR.cfg --node 40000", "--node takes a node number, not '40000'"},
        {"TALVENOR.cfg --raw=1", "--raw takes no value"},
        {"TALVENOR.cfg --charset latin1", "--charset takes cp437, utf8 or auto, not 'latin1'"},
        {"TALVENOR.cfg --charset", "--charset needs a value"},
        {"TALVENOR.cfg --stdio --socket 3", "only one of --stdio, --socket and --connect names the caller's line"},
        {"TALVENOR.cfg --socket 3 --connect h:1", "only one of --stdio, --socket and --connect names the caller's line"},
        {"TALVENOR.cfg /L --stdio", "/L plays at the local console and takes no --stdio, --socket or --connect"},
        {"TALVENOR.cfg /l --connect h:1", "/L plays at the local console and takes no --stdio, --socket or --connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        DoorOptionsRecord o;
        std::string error;
        EXPECT_FALSE(ParseDoorOptions(Words(c.Line), o, error));
        EXPECT_EQ(error, c.Error);
    }
}

} // namespace
