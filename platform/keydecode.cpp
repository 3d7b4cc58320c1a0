// The grammar of what terminals send, and their key sequences as BIOS keys.
// Understands the sequences of xterm, screen/tmux, rxvt and the Linux
// console, in both cursor-key modes, with xterm's modifier parameter;
// anything else that is a sequence is read to its end and stands for no
// key, so neither side sees stray bytes of a key it does not know.
#include "platform/keydecode.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// Modifier bits of xterm's parameter (value - 1).
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

// A navigation or function key with its BIOS codes plain, shifted, with
// CTRL and with ALT (0 where the BIOS has none: the plain code is used).
struct ExtKey {
    uint8_t Plain, Shift, Ctrl, Alt;
};

constexpr ExtKey KF[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
constexpr ExtKey KHome{Scan::Home, 0, 0x77, 0x97}, KUp{Scan::Up, 0, 0x8D, 0x98},
    KPgUp{Scan::PgUp, 0, 0x84, 0x99}, KLeft{Scan::Left, 0, 0x73, 0x9B},
    KRight{Scan::Right, 0, 0x74, 0x9D}, KEnd{Scan::End, 0, 0x75, 0x9F},
    KDown{Scan::Down, 0, 0x91, 0xA0}, KPgDn{Scan::PgDn, 0, 0x76, 0xA1},
    KIns{Scan::Ins, 0, 0x92, 0xA2}, KDel{Scan::Del, 0, 0x93, 0xA3};

void EmitExt(std::string& out, uint8_t scan) {
    out += '\0';
    out += char(scan);
}

// ALT held wins over CTRL, CTRL over SHIFT, as on the PC keyboard.
void EmitKey(std::string& out, const ExtKey& k, int mods) {
    uint8_t scan = k.Plain;
    if ((mods & ModAlt) && k.Alt) scan = k.Alt;
    else if ((mods & ModCtrl) && k.Ctrl) scan = k.Ctrl;
    else if ((mods & ModShift) && k.Shift) scan = k.Shift;
    EmitExt(out, scan);
}

// ALT with a letter or digit: the BIOS gives 0 and the key's scan code.
// Returns false for a character the BIOS has no ALT code for.
bool EmitAlt(std::string& out, uint8_t c) {
    // Scan codes of the letter keys a to z.
    static constexpr uint8_t Letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') { EmitExt(out, Letters[c - 'a']); return true; }
    if (c >= '1' && c <= '9') { EmitExt(out, uint8_t(0x78 + (c - '1'))); return true; }
    if (c == '0') { EmitExt(out, 0x81); return true; }
    if (c == '-') { EmitExt(out, 0x82); return true; }
    if (c == '=') { EmitExt(out, 0x83); return true; }
    return false;
}

// A plain single-byte key.
void EmitPlain(std::string& out, uint8_t c) {
    if (c == 0x7F) c = 8;             // Backspace as the PC sends it
    if (c == 0) { EmitExt(out, 0x03); return; } // CTRL+@ is 0, 3 on the PC
    out += char(c);
}

// The numbers of a parameter string "1;5" (missing ones as -1).
std::vector<int> Params(std::string_view s) {
    std::vector<int> v{-1};
    for (char ch : s) {
        if (ch >= '0' && ch <= '9') v.back() = (v.back() < 0 ? 0 : v.back()) * 10 + (ch - '0');
        else if (ch == ';') v.push_back(-1);
        if (v.back() > 10000) v.back() = 10000;
    }
    return v;
}

int ModsOf(const std::vector<int>& p, size_t at) {
    return at < p.size() && p[at] > 1 ? (p[at] - 1) : 0;
}

// ESC [ params final.
void ResolveCsi(std::string& out, std::string_view params, uint8_t final) {
    if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?'))
        return; // reports and private modes, not keys
    std::vector<int> p = Params(params);
    int first = p[0];
    int mods = ModsOf(p, 1);
    // rxvt marks shift with '$' and ctrl with '^' instead of a parameter.
    if (final == '$') { mods |= ModShift; final = '~'; }
    if (final == '^') { mods |= ModCtrl; final = '~'; }
    if (final == '@') { mods |= ModShift | ModCtrl; final = '~'; }
    switch (final) {
    case '~':
        switch (first) {
        case 1: case 7: EmitKey(out, KHome, mods); return;
        case 2: EmitKey(out, KIns, mods); return;
        case 3: EmitKey(out, KDel, mods); return;
        case 4: case 8: EmitKey(out, KEnd, mods); return;
        case 5: EmitKey(out, KPgUp, mods); return;
        case 6: EmitKey(out, KPgDn, mods); return;
        case 11: case 12: case 13: case 14: case 15: EmitKey(out, KF[first - 11], mods); return;
        case 17: case 18: case 19: case 20: case 21: EmitKey(out, KF[first - 12], mods); return;
        case 23: case 24: EmitKey(out, KF[first - 13], mods); return;
        default: return;
        }
    case 'A': EmitKey(out, KUp, mods); return;
    case 'B': EmitKey(out, KDown, mods); return;
    case 'C': EmitKey(out, KRight, mods); return;
    case 'D': EmitKey(out, KLeft, mods); return;
    case 'a': EmitKey(out, KUp, ModShift); return; // rxvt shifted arrows
    case 'b': EmitKey(out, KDown, ModShift); return;
    case 'c': EmitKey(out, KRight, ModShift); return;
    case 'd': EmitKey(out, KLeft, ModShift); return;
    case 'H': EmitKey(out, KHome, mods); return;
    case 'F': EmitKey(out, KEnd, mods); return;
    case 'Z': EmitExt(out, 0x0F); return; // SHIFT+TAB
    case 'P': case 'Q': case 'R': case 'S':
        // Only as function keys (ESC [ 1 ; 5 P); a position report also ends in R.
        if (first <= 1) EmitKey(out, KF[final - 'P'], mods);
        return;
    default: return;
    }
}

// ESC O [modifier] final: application cursor keys, F1-F4, the keypad.
void ResolveSs3(std::string& out, std::string_view params, uint8_t final) {
    std::vector<int> p = Params(params);
    int mods = p.back() > 1 ? p.back() - 1 : 0;
    switch (final) {
    case 'P': case 'Q': case 'R': case 'S': EmitKey(out, KF[final - 'P'], mods); return;
    case 'A': EmitKey(out, KUp, mods); return;
    case 'B': EmitKey(out, KDown, mods); return;
    case 'C': EmitKey(out, KRight, mods); return;
    case 'D': EmitKey(out, KLeft, mods); return;
    case 'a': EmitKey(out, KUp, ModCtrl); return; // rxvt CTRL+arrows
    case 'b': EmitKey(out, KDown, ModCtrl); return;
    case 'c': EmitKey(out, KRight, ModCtrl); return;
    case 'd': EmitKey(out, KLeft, ModCtrl); return;
    case 'H': EmitKey(out, KHome, mods); return;
    case 'F': EmitKey(out, KEnd, mods); return;
    case 'M': out += '\r'; return; // keypad Enter
    case 'j': out += '*'; return;
    case 'k': out += '+'; return;
    case 'l': out += ','; return;
    case 'm': out += '-'; return;
    case 'n': out += '.'; return;
    case 'o': out += '/'; return;
    case 'X': out += '='; return;
    default:
        if (final >= 'p' && final <= 'y') out += char('0' + (final - 'p'));
        return;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ESC [ row ; col R: one or more digits each, the column in at most four.
bool ReadReport(std::string_view params, int& row, int& col) {
    size_t semi = params.find(';');
    if (semi == std::string_view::npos || semi == 0 || semi + 1 == params.size() || params.size() - semi - 1 > 4)
        return false;
    for (size_t i = 0; i < params.size(); ++i)
        if (i != semi && !IsDigit(params[i])) return false;
    std::vector<int> p = Params(params);
    row = p[0];
    col = p[1];
    return true;
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParam(uint8_t b) { return b >= 0x20 && b <= 0x3F; } // parameters and intermediates
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

KeySeqResult Result(KeySeqStep step) {
    KeySeqResult r;
    r.Step = step;
    return r;
}

// The sequence ended with final: what it was. Body holds what came after
// ESC, final included.
KeySeqResult Complete(const KeySequence& s, uint8_t final) {
    KeySeqResult r = Result(KeySeqStep::Done);
    std::string_view body = s.Body;
    if (s.Params > KeySequenceMaxParams) return r; // a runaway is no key
    switch (s.State) {
    case KeySeqState::Esc:
        // ALT and a key; a character without an ALT code is ESC and itself.
        if (!EmitAlt(r.Keys, final)) {
            r.Keys += char(Esc);
            r.Keys += char(final);
        }
        break;
    case KeySeqState::CsiStart:
    case KeySeqState::Csi: {
        std::string_view params = body.substr(1, body.size() - 2);
        ResolveCsi(r.Keys, params, final);
        if (final == 'R' && ReadReport(params, r.Row, r.Col)) {
            r.What = KeySeqWhat::Report;
            return r;
        }
        break;
    }
    case KeySeqState::Ss3: ResolveSs3(r.Keys, body.substr(1, body.size() - 2), final); break;
    case KeySeqState::Linux:
        if (final >= 'A' && final <= 'E') EmitKey(r.Keys, KF[final - 'A'], 0); // F1-F5
        break;
    case KeySeqState::Intermediates: break; // a character set switch and the like
    }
    r.What = r.Keys.empty() ? KeySeqWhat::Unknown : KeySeqWhat::Key;
    return r;
}

// A parameter or intermediate: kept up to the cap, counted beyond it.
KeySeqResult TakeParam(KeySequence& s, uint8_t b) {
    if (s.Params >= KeySequenceMaxParams) {
        s.Params = KeySequenceMaxParams + 1;
        return Result(KeySeqStep::TooLong);
    }
    ++s.Params;
    s.Body += char(b);
    return Result(KeySeqStep::More);
}

int Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A complete UTF-8 character.
void ResolveUtf8(std::string& out, const std::string& s) {
    auto b0 = uint8_t(s[0]);
    char32_t cp = s.size() == 2 ? (b0 & 0x1F) : s.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < s.size(); ++i) cp = (cp << 6) | (uint8_t(s[i]) & 0x3F);
    // Overlong forms and surrogates are not characters.
    if ((s.size() == 3 && cp < 0x800) || (s.size() == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF))
        return;
    int b = Cp437FromUnicode(cp);
    if (b >= 0) out += char(b);
}

// A byte with the eighth bit set that starts no UTF-8 character: a terminal
// sending ALT as the meta bit.
void ResolveMeta(std::string& out, uint8_t b) { EmitAlt(out, uint8_t(b & 0x7F)); }

void Put(KeyDecoder& d, const std::string& keys) { d.Out.insert(d.Out.end(), keys.begin(), keys.end()); }

// A byte with nothing open.
void Start(KeyDecoder& d, uint8_t b, int64_t now) {
    d.LastByteMs = now;
    if (b == Esc) {
        d.InSequence = true;
        d.Seq = KeySequence{};
    } else if (Utf8Length(b) > 0) {
        d.Utf8.assign(1, char(b));
    } else {
        std::string keys;
        if (b >= 0x80) ResolveMeta(keys, b);
        else EmitPlain(keys, b);
        Put(d, keys);
    }
}

// A byte inside an open UTF-8 character.
void FeedUtf8(KeyDecoder& d, uint8_t b, int64_t now) {
    std::string keys;
    if ((b & 0xC0) != 0x80) {
        if (d.Utf8.size() == 1) ResolveMeta(keys, uint8_t(d.Utf8[0]));
        d.Utf8.clear();
        Put(d, keys);
        Start(d, b, now);
        return;
    }
    d.Utf8 += char(b);
    d.LastByteMs = now;
    if (int(d.Utf8.size()) == Utf8Length(uint8_t(d.Utf8[0]))) {
        ResolveUtf8(keys, d.Utf8);
        d.Utf8.clear();
        Put(d, keys);
    }
}

} // namespace

KeySeqResult KeySequenceFeed(KeySequence& s, uint8_t b) {
    KeySeqResult r;
    switch (s.State) {
    case KeySeqState::Esc:
        if (b == '[' || b == 'O') {
            s.State = b == '[' ? KeySeqState::CsiStart : KeySeqState::Ss3;
            s.Body += char(b);
            return Result(KeySeqStep::More);
        }
        if (IsIntermediate(b)) {
            s.State = KeySeqState::Intermediates;
            return TakeParam(s, b);
        }
        if (b >= 0x30 && b <= 0x7E) {
            s.Body += char(b);
            r = Complete(s, b);
            break;
        }
        // A control (ESC too), DEL or an eighth-bit byte: the ESC was alone.
        r = Result(KeySeqStep::Broken);
        r.LoneEsc = true;
        break;
    case KeySeqState::CsiStart:
        if (b == '[') {
            s.State = KeySeqState::Linux;
            s.Body += char(b);
            return Result(KeySeqStep::More);
        }
        s.State = KeySeqState::Csi;
        [[fallthrough]];
    case KeySeqState::Csi:
    case KeySeqState::Ss3:
        if (IsParam(b)) {
            r = TakeParam(s, b);
            if (r.Step == KeySeqStep::More || r.Step == KeySeqStep::TooLong) return r;
        } else if (IsFinal(b)) {
            s.Body += char(b);
            r = Complete(s, b);
        } else {
            r = Result(KeySeqStep::Broken);
        }
        break;
    case KeySeqState::Linux:
        if (IsFinal(b)) {
            s.Body += char(b);
            r = Complete(s, b);
        } else {
            r = Result(KeySeqStep::Broken);
        }
        break;
    case KeySeqState::Intermediates:
        if (IsIntermediate(b)) return TakeParam(s, b);
        if (b >= 0x30 && b <= 0x7E) {
            s.Body += char(b);
            r = Complete(s, b);
        } else {
            r = Result(KeySeqStep::Broken);
        }
        break;
    }
    s = KeySequence{}; // ended: the next sequence starts afresh
    return r;
}

bool KeySequenceMayBeReport(const KeySequence& s) {
    if (s.State == KeySeqState::Esc) return true;
    if (s.State != KeySeqState::CsiStart && s.State != KeySeqState::Csi) return false;
    if (1 + s.Body.size() >= PositionReportMax || s.Params > KeySequenceMaxParams) return false;
    for (size_t i = 1; i < s.Body.size(); ++i)
        if (!IsDigit(s.Body[i]) && s.Body[i] != ';') return false;
    return true;
}

void KeyDecoderFeed(KeyDecoder& d, uint8_t b, int64_t now) {
    if (!d.Utf8.empty()) {
        FeedUtf8(d, b, now);
        return;
    }
    if (!d.InSequence) {
        Start(d, b, now);
        return;
    }
    KeySeqResult r = KeySequenceFeed(d.Seq, b);
    switch (r.Step) {
    case KeySeqStep::More:
        if (d.Seq.State == KeySeqState::Intermediates) {
            // A local terminal sends no ESC-intermediate sequence: this is
            // ALT and the key (ALT+-), or ESC and a key with no ALT code.
            d.InSequence = false;
            std::string keys;
            if (!EmitAlt(keys, b)) keys = {char(Esc), char(b)};
            Put(d, keys);
            return;
        }
        d.LastByteMs = now;
        return;
    case KeySeqStep::TooLong:
        // The keyboard never blocks on it: a runaway is taken whole.
        d.LastByteMs = now;
        return;
    case KeySeqStep::Done:
        d.InSequence = false;
        Put(d, r.Keys);
        return;
    case KeySeqStep::Broken:
        // An ESC alone was a key; what was open of a longer sequence is
        // dropped. The byte starts afresh.
        d.InSequence = false;
        if (r.LoneEsc) d.Out.push_back(Esc);
        Start(d, b, now);
        return;
    }
}

void KeyDecoderExpire(KeyDecoder& d, int64_t now) {
    if (KeyDecoderDeadline(d) < 0 || now < KeyDecoderDeadline(d)) return;
    std::string keys;
    if (d.InSequence) {
        // ESC typed alone, perhaps followed by keys that only looked like a
        // sequence: those count as typed.
        keys += char(Esc);
        for (char c : d.Seq.Body) EmitPlain(keys, uint8_t(c));
        d.InSequence = false;
        d.Seq = KeySequence{};
    } else if (d.Utf8.size() == 1) {
        ResolveMeta(keys, uint8_t(d.Utf8[0]));
    }
    // A UTF-8 character cut short is dropped.
    d.Utf8.clear();
    Put(d, keys);
}

int64_t KeyDecoderDeadline(const KeyDecoder& d) {
    return d.InSequence || !d.Utf8.empty() ? d.LastByteMs + KeySequenceGapMs : -1;
}

std::string KeyDecodeAll(std::string_view bytes) {
    KeyDecoder d;
    for (char ch : bytes) KeyDecoderFeed(d, uint8_t(ch), 0);
    KeyDecoderExpire(d, KeySequenceGapMs);
    return std::string(d.Out.begin(), d.Out.end());
}
