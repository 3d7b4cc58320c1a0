// Fuzz entry of the selectors that run on the tests' stand-in machine: the
// configuration file and the eight drop-file readers, the caller's UTF-8
// decoder, the terminal probe and the door's options (see fuzz/README.md
// for what each input holds and the rules each must keep).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/dropfiles.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/base/options.h"
#include "door/base/reset.h"
#include "door/com.h"
#include "door/log.h"
#include "door/probe.h"
#include "door/startup.h"
#include "fuzz/fuzz.h"
#include "game/data/league.h"
#include "platform/fake/fake.h"

namespace {

using Bytes = std::string;

// ---- The configuration file and the drop files

// The file each reader selector writes (1-6 and 8; 7 writes PCBOARD.SYS and
// USERS), and the reader it runs.
const char* const DropNames[] = {"DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT",
                                 "TRIBBS.SYS", "PCBOARD.SYS", "DOOR32.SYS", "USERS", "fuzz.cfg"};
void (*const Readers[])() = {ReadDoorSys, ReadDorinfo1Def, ReadChainTxt, ReadCallinfoBbs,
                             ReadSfdoorsDat, ReadTribbsSys, ReadPcboardSys, ReadDoor32Sys};

void RemoveInputFiles() {
    for (const char* name : DropNames) std::remove(name);
}

void Put(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) FuzzBroken("cannot write an input file");
    if (size && std::fwrite(data, 1, size, f) != size) FuzzBroken("cannot write an input file");
    std::fclose(f);
}

// The length of the first of two files: bytes 1-2, at most what is there.
size_t SplitAt(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    size_t n = FuzzWord(data, size, 1);
    return n < size - 3 ? n : size - 3;
}

void CheckTexts(const CallerInfoRecord& c) {
    for (const std::string* s : std::initializer_list<const std::string*>{
             &c.CallerName, &c.CallerFirstName, &c.CallerLocation, &c.CallerPhone, &c.CallerAlias,
             &DoorConfig.BbsType, &DoorConfig.BbsName, &DoorConfig.SysopName})
        if (s->size() > 255) FuzzBroken("a text longer than 255 bytes");
}

void CheckDoor32(const CallerInfoRecord& c) {
    if (c.CommType < 0 || c.CommType > 2) FuzzBroken("DOOR32.SYS left an unknown line kind");
    if ((c.CommType == 0) != (c.BaudRate == 0)) FuzzBroken("DOOR32.SYS: local mode and the line kind disagree");
    if (c.ComPort != (c.CommType == 1 ? 1 : 0)) FuzzBroken("DOOR32.SYS: a serial port for a line that is none");
}

// kind: 0 the configuration step, 1-8 a drop-file reader.
void FuzzReader(int kind, const uint8_t* data, size_t size) {
    RemoveInputFiles();
    if (kind == 0 || kind == 7) {
        size_t n = SplitAt(data, size);
        size_t head = size < 3 ? size : 3;
        const uint8_t* rest = data + head;
        size_t restSize = size - head;
        Put(kind == 0 ? "fuzz.cfg" : "PCBOARD.SYS", rest, n);
        Put(kind == 0 ? "DOOR.SYS" : "USERS", rest + n, restSize - n);
        DoorParams = {"tvdoor", "fuzz.cfg"};
    } else {
        Put(DropNames[kind - 1], data + 1, size - 1);
    }
    DoorConfig.DropFilePath = "./";
    try {
        if (kind == 0)
            DoorReadConfig();
        else
            Readers[kind - 1]();
        if (kind == 8) CheckDoor32(CallerInfo);
    } catch (const ProgramEnd& end) {
        if (end.RuntimeError || end.Code != 0) FuzzBroken("an end other than a start-up message");
        const std::string& out = Fake::ConsoleOut();
        size_t at = out.rfind("\a\a\xFE ");
        if (at == std::string::npos || out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
            FuzzBroken("a start-up end without its message");
    }
    CheckTexts(CallerInfo);
}

// ---- The caller's UTF-8

// XON and XOFF never reach the decoder: the receive step takes them out.
Bytes WithoutFlowControl(const Bytes& in) {
    Bytes out;
    for (char c : in)
        if (c != '\x11' && c != '\x13') out += c;
    return out;
}

Bytes Decode(const Bytes& in) {
    Utf8Decoder d;
    Bytes out;
    for (char c : in) CharsetDecodeByte(d, uint8_t(c), out);
    return out;
}

// Everything the line gives now, taken as the key wait takes a burst.
Bytes TakeKeys() {
    Bytes keys;
    while (ComCharReady())
        for (int c; (c = ComTakeBuffered()) >= 0;) keys += char(c);
    return keys;
}

// Byte 1-2: where the input is cut into two arrivals on the line; the rest
// is what the caller sends. Rules: the line's receive step gives what the
// decoder gives for the whole input at once, however the bytes arrive and
// however the ring and the bytes behind it fill; the decoder never gives
// more bytes than it was given; and any code page 437 text, written as
// UTF-8 by the encoder, reads back as itself, but for the pictures of the
// controls (the smiling face for 0x01 ...), which a caller's key never
// stands for: they read as '?'.
void FuzzUtf8(const uint8_t* data, size_t size) {
    size_t head = size < 3 ? size : 3;
    Bytes in(reinterpret_cast<const char*>(data + head), size - head);
    size_t cut = FuzzWord(data, size, 1) % (in.size() + 1);

    Bytes expected = Decode(WithoutFlowControl(in));
    if (expected.size() > in.size()) FuzzBroken("the UTF-8 decoder gave more bytes than it was given");
    Bytes shown = in;
    for (char& c : shown)
        if ((uint8_t(c) < 0x20 || c == 0x7F) && CharsetEncodeUtf8(Bytes(1, c)) != Bytes(1, c)) c = '?';
    if (Decode(CharsetEncodeUtf8(in)) != shown) FuzzBroken("code page 437 text did not survive UTF-8 both ways");

    CallerInfo.BaudRate = 38400;
    DoorMode.Mode = CallMode::Serial;
    LineCharset.Line = Charset::Utf8;
    LineSpec spec;
    spec.Kind = LineKind::Plain;
    spec.Fd = 3;
    if (!ComOpenLine(spec)) FuzzBroken("the stand-in line did not open");
    Fake::LineIn(in.substr(0, cut));
    Fake::LineIn(in.substr(cut), 10);
    Bytes keys = TakeKeys();
    Fake::Advance(10);
    keys += TakeKeys();
    if (keys != expected) FuzzBroken("the line's receive step read UTF-8 otherwise than the decoder");
}

// ---- The terminal probe

// Byte 1: bit 0 the line's set is auto (the one probe for ANSI and the set;
// else the ANSI probe alone), bit 1 the drop file said ANSI, bit 2 a line
// below 2400 bit/s, bit 3 a telnet line with a small window, bit 4 the
// carrier drops when the second piece arrives. Byte 2: where the caller's
// bytes are cut (out of 255 of their length); the first piece is there
// before the probe is sent, the second comes byte 3 times 50 ms later. The
// rest: what the caller sends, answer and keys as they come.
//
// Rules: the probe ends in time on the virtual clock (returns, or ends the
// call when the carrier drops, or at the call's limits while the caller
// holds output with XOFF); it gives the game no more keys than were
// sent; and the one probe for both, with the caller's bytes in the ring's
// room up to the answer, gives the game every key the caller sent, in
// order, with the answer alone taken out (read as UTF-8 when the answer
// says the terminal speaks it); in a flood, at least the keys before the
// answer.
void FuzzProbe(const uint8_t* data, size_t size) {
    uint8_t flags = size > 1 ? data[1] : 0;
    size_t head = size < 4 ? size : 4;
    Bytes in(reinterpret_cast<const char*>(data + head), size - head);
    size_t cut = size > 2 ? in.size() * data[2] / 255 : in.size();
    int64_t later = size > 3 ? int64_t(data[3]) * 50 : 0;
    bool autoSet = flags & 1, dropCarrier = flags & 16;

    CallerInfo.BaudRate = flags & 4 ? 1200 : 38400;
    DoorMode.Mode = CallMode::Serial;
    CallerInfo.GraphicsMode = flags & 2;
    LineCharset.Line = autoSet ? Charset::Auto : Charset::Cp437;
    LineSpec spec;
    spec.Kind = flags & 8 ? LineKind::Telnet : LineKind::Plain;
    spec.Fd = 3;
    if (!ComOpenLine(spec)) FuzzBroken("the stand-in line did not open");
    if (flags & 8) Fake::SetWindowSize(80, 23);
    Fake::LineIn(in.substr(0, cut));
    Fake::LineIn(in.substr(cut), later);
    if (dropCarrier) Fake::DropCarrierAt(later);

    try {
        DoorProbeTerminal();
    } catch (const ProgramEnd& end) {
        // A caller who holds the door's output (XOFF) is watched as at a
        // key wait: the idle and time limits may end the call there.
        bool held = in.find('\x13') != Bytes::npos;
        bool limit = end.Reason == EndReason::Idle || end.Reason == EndReason::Time;
        if (end.RuntimeError || !((end.Reason == EndReason::Carrier && dropCarrier) || (limit && held)))
            FuzzBroken("the probe ended the call for another reason than a lost carrier or a held line's limit");
        return;
    }
    // The probe waits for the answer's first byte up to 6 s on a slow line,
    // then a second for each further byte; its warning of a small window
    // pauses 2 s. A caller's XOFF holds the request itself until the second
    // piece may release it: the wait starts then.
    int64_t sentAt = in.find('\x13') != Bytes::npos ? later : 0;
    if (Fake::NowMs() > std::max(std::max<int64_t>(later, 6000), sentAt + 6000) + 5000)
        FuzzBroken("the probe took too long");
    Fake::Advance(later + 1);
    Bytes keys = TakeKeys();
    if (keys.size() > in.size()) FuzzBroken("the probe gave the game more keys than the caller sent");
    // An XOFF holds the probe itself until it is released: the timing below
    // is not the caller's then.
    if (!autoSet || in.find('\x13') != Bytes::npos) return;

    // Bytes there before the probe is sent are keys, whatever they hold. The
    // second piece is the answer when it comes well inside the time the
    // probe waits for one, and keys when it comes well after. The rule
    // holds while the keys before the answer fit the ring.
    int64_t window = (flags & 4 ? 6 : 3) * 989;
    Bytes before = WithoutFlowControl(in.substr(0, cut)), after = WithoutFlowControl(in.substr(cut));
    if (later == 0) {
        before += after;
        after.clear();
    }
    bool answered = !after.empty() && later + 100 <= window;
    bool unanswered = after.empty() || later >= window + 1100;
    if (!(answered || unanswered) || before.size() >= RxSize - 1) return;
    Bytes answer;
    size_t esc = answered ? after.find('\x1b') : Bytes::npos;
    // Keys typed while the probe waits for its answer are kept up to a
    // ring's worth; past that it reads on for the answer and drops them.
    if (answered && before.size() + std::min(esc, after.size()) >= RxSize - 1) return;
    if (esc != Bytes::npos) {
        // From the first ESC on, up to where it is whole or can never
        // become a position report.
        size_t end = esc;
        while (end < after.size()) {
            answer += after[end++];
            if (CharsetProbeAnswerDone(answer)) break;
        }
        after.erase(esc, end - esc);
    }
    CharsetProbeVerdict v = CharsetProbeDecide(answer);
    if (LineCharset.Line != v.Found) FuzzBroken("the probe misread the answer");
    if (!(flags & 2) && CallerInfo.GraphicsMode != v.Ansi) FuzzBroken("the probe misread ANSI");
    // What the caller sent but the answer; in a flood (more than the door
    // holds of received bytes) the keys typed before the answer, or the
    // first ring's worth on a UTF-8 line, where they are read again as
    // UTF-8; the keys given are never more than that.
    Bytes expected = before + after;
    bool flood = answered && expected.size() > RxPendingSize;
    Bytes first = before + after.substr(0, std::min(esc, after.size()));
    if (v.Found == Charset::Utf8) {
        flood = expected.size() > RxSize - 1;
        first = Decode(expected.substr(0, RxSize - 1));
        expected = first;
    }
    if (flood) {
        if (keys.compare(0, first.size(), first) != 0 || keys.size() > before.size() + after.size())
            FuzzBroken("the probe lost or changed the caller's keys");
        return;
    }
    if (keys != expected) FuzzBroken("the probe lost or changed the caller's keys");
}

// ---- The door's options

// The input is the command line, its words separated by NUL bytes, the
// program's name first. Rules: a refusal says why; what is accepted is
// whole (a socket's descriptor, a host and a port 1-65535, a node in
// range), and the line written back as options in --name=VALUE form reads
// as the same options.
void FuzzOptions(const uint8_t* data, size_t size) {
    Bytes in(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> args;
    if (!in.empty()) {
        for (size_t start = 0;;) {
            size_t nul = in.find('\0', start);
            args.push_back(in.substr(start, nul - start));
            if (nul == Bytes::npos) break;
            start = nul + 1;
        }
    }
    DoorOptionsRecord o;
    std::string error;
    if (!ParseDoorOptions(args, o, error)) {
        if (error.empty()) FuzzBroken("options refused without a reason");
        return;
    }
    if (!args.empty() && (o.Params.empty() || o.Params[0] != args[0])) FuzzBroken("the program's name was lost");
    for (size_t i = 1; i < o.Params.size(); ++i)
        if (o.Params[i].compare(0, 2, "--") == 0) FuzzBroken("an option taken for a parameter");
    if (o.Line == LineOption::Socket && o.SocketFd < 0) FuzzBroken("--socket without a descriptor");
    if (o.Line == LineOption::Connect) {
        long port = o.Port.empty() || o.Port.size() > 9 ? 0 : std::stol(o.Port);
        if (o.Host.empty() || port < 1 || port > 65535) FuzzBroken("--connect without a host and a port");
    }
    if (o.Node < -1) FuzzBroken("a node number below 0");

    if (args.empty()) return;
    std::vector<std::string> again(o.Params.begin(), o.Params.end());
    if (!o.DropFile.empty()) again.push_back("--drop-file=" + o.DropFile);
    if (!o.LogFile.empty()) again.push_back("--log=" + o.LogFile);
    if (o.Line == LineOption::Stdio) again.push_back("--stdio");
    if (o.Line == LineOption::Socket) again.push_back("--socket=" + std::to_string(o.SocketFd));
    if (o.Line == LineOption::Connect) {
        bool v6 = o.Host.find(':') != std::string::npos;
        again.push_back("--connect=" + (v6 ? "[" + o.Host + "]" : o.Host) + ":" + o.Port);
    }
    if (o.Raw) again.push_back("--raw");
    if (o.Node >= 0) again.push_back("--node=" + std::to_string(o.Node));
    if (o.CharsetGiven) again.push_back(std::string("--charset=") + CharsetName(o.LineCharset));
    DoorOptionsRecord p;
    if (!ParseDoorOptions(again, p, error)) FuzzBroken("accepted options, written back, were refused");
    bool same = p.Params == o.Params && p.DropFile == o.DropFile && p.LogFile == o.LogFile && p.Line == o.Line &&
                p.Raw == o.Raw && p.Node == o.Node && p.CharsetGiven == o.CharsetGiven &&
                p.LineCharset == o.LineCharset && (o.Line != LineOption::Socket || p.SocketFd == o.SocketFd) &&
                (o.Line != LineOption::Connect || (p.Host == o.Host && p.Port == o.Port));
    if (!same) FuzzBroken("accepted options, written back, read otherwise");
}

// A league packet's text as it came (its HMAC almost never right) and signed
// with the key every board has here, so that the strict reading after the
// HMAC is reached. A packet the parser takes is written back byte for byte:
// what it accepts has one form, so no two texts can mean one packet.
void FuzzLeague(const uint8_t* data, size_t size) {
    LeagueKey key;
    key.fill(0x5a);
    PacketExpect expect{"NORTH", 4, 1, {PacketKind::Snapshot, PacketKind::Ranking, PacketKind::Nodes}, std::nullopt};
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const std::string& text : {body, SignPacketText(body, key)}) {
        PacketCheck c = ParsePacket(text, expect, [&](int) { return std::optional(key); });
        if (c.Ok != c.Reason.empty()) FuzzBroken("a packet taken with a reason, or refused without one");
        if (c.Ok && WritePacket(c.Packet, key) != text) FuzzBroken("an accepted packet, written back, differs");
        if (c.Ok && c.Packet.Players.size() > RankingMaxRows) FuzzBroken("more players than a packet holds");
        for (const auto& p : c.Packet.Players)
            for (char ch : p.Alias)
                if (uint8_t(ch) < 0x20 || ch == 0x7f) FuzzBroken("a control in an accepted alias");
    }
}

} // namespace

const FuzzMachine FuzzEntryMachine = FuzzMachine::Fake;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInitialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzSelector* s = FuzzPick(data, size, FuzzMachine::Fake);
    if (s == nullptr) return -1;
    FuzzInWorkDir here;
    Fake::Reset();
    DoorResetState();
    switch (s->Byte) {
    case 'u': FuzzUtf8(data, size); break;
    case 'p': FuzzProbe(data, size); break;
    case 'o': FuzzOptions(data, size); break;
    case 'l': FuzzLeague(data, size); break;
    default: FuzzReader(s->Byte - '0', data, size); break;
    }
    // The door's log of this input's call, if it wrote one.
    std::remove(DoorLog.Path.c_str());
    return 0;
}
