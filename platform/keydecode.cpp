// Terminal key sequences to BIOS keys. Understands the sequences of xterm,
// screen/tmux, rxvt and the Linux console, in both cursor-key modes, with
// xterm's modifier parameter; anything else that looks like a sequence is
// swallowed, so the door never sees stray bytes of a key it does not know.
#include "platform/keydecode.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t Esc = 0x1B;
// A sequence longer than this is garbage: it is cut there.
constexpr size_t MaxSequence = 32;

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

void EmitExt(KeyDecoder& d, uint8_t scan) {
    d.Out.push_back(0);
    d.Out.push_back(scan);
}

// ALT held wins over CTRL, CTRL over SHIFT, as on the PC keyboard.
void EmitKey(KeyDecoder& d, const ExtKey& k, int mods) {
    uint8_t scan = k.Plain;
    if ((mods & ModAlt) && k.Alt) scan = k.Alt;
    else if ((mods & ModCtrl) && k.Ctrl) scan = k.Ctrl;
    else if ((mods & ModShift) && k.Shift) scan = k.Shift;
    EmitExt(d, scan);
}

// ALT with a letter or digit: the BIOS gives 0 and the key's scan code.
// Returns false for a character the BIOS has no ALT code for.
bool EmitAlt(KeyDecoder& d, uint8_t c) {
    // Scan codes of the letter keys a to z.
    static constexpr uint8_t Letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') { EmitExt(d, Letters[c - 'a']); return true; }
    if (c >= '1' && c <= '9') { EmitExt(d, uint8_t(0x78 + (c - '1'))); return true; }
    if (c == '0') { EmitExt(d, 0x81); return true; }
    if (c == '-') { EmitExt(d, 0x82); return true; }
    if (c == '=') { EmitExt(d, 0x83); return true; }
    return false;
}

// A plain single-byte key.
void EmitPlain(KeyDecoder& d, uint8_t c) {
    if (c == 0x7F) c = 8;             // Backspace as the PC sends it
    if (c == 0) { EmitExt(d, 0x03); return; } // CTRL+@ is 0, 3 on the PC
    d.Out.push_back(c);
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
void ResolveCsi(KeyDecoder& d, std::string_view params, uint8_t final) {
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
        case 1: case 7: EmitKey(d, KHome, mods); return;
        case 2: EmitKey(d, KIns, mods); return;
        case 3: EmitKey(d, KDel, mods); return;
        case 4: case 8: EmitKey(d, KEnd, mods); return;
        case 5: EmitKey(d, KPgUp, mods); return;
        case 6: EmitKey(d, KPgDn, mods); return;
        case 11: case 12: case 13: case 14: case 15: EmitKey(d, KF[first - 11], mods); return;
        case 17: case 18: case 19: case 20: case 21: EmitKey(d, KF[first - 12], mods); return;
        case 23: case 24: EmitKey(d, KF[first - 13], mods); return;
        default: return;
        }
    case 'A': EmitKey(d, KUp, mods); return;
    case 'B': EmitKey(d, KDown, mods); return;
    case 'C': EmitKey(d, KRight, mods); return;
    case 'D': EmitKey(d, KLeft, mods); return;
    case 'a': EmitKey(d, KUp, ModShift); return; // rxvt shifted arrows
    case 'b': EmitKey(d, KDown, ModShift); return;
    case 'c': EmitKey(d, KRight, ModShift); return;
    case 'd': EmitKey(d, KLeft, ModShift); return;
    case 'H': EmitKey(d, KHome, mods); return;
    case 'F': EmitKey(d, KEnd, mods); return;
    case 'Z': EmitExt(d, 0x0F); return; // SHIFT+TAB
    case 'P': case 'Q': case 'R': case 'S':
        // Only as function keys (ESC [ 1 ; 5 P); a position report also ends in R.
        if (first <= 1) EmitKey(d, KF[final - 'P'], mods);
        return;
    default: return;
    }
}

// ESC O [modifier] final: application cursor keys, F1-F4, the keypad.
void ResolveSs3(KeyDecoder& d, std::string_view params, uint8_t final) {
    std::vector<int> p = Params(params);
    int mods = p.back() > 1 ? p.back() - 1 : 0;
    switch (final) {
    case 'P': case 'Q': case 'R': case 'S': EmitKey(d, KF[final - 'P'], mods); return;
    case 'A': EmitKey(d, KUp, mods); return;
    case 'B': EmitKey(d, KDown, mods); return;
    case 'C': EmitKey(d, KRight, mods); return;
    case 'D': EmitKey(d, KLeft, mods); return;
    case 'a': EmitKey(d, KUp, ModCtrl); return; // rxvt CTRL+arrows
    case 'b': EmitKey(d, KDown, ModCtrl); return;
    case 'c': EmitKey(d, KRight, ModCtrl); return;
    case 'd': EmitKey(d, KLeft, ModCtrl); return;
    case 'H': EmitKey(d, KHome, mods); return;
    case 'F': EmitKey(d, KEnd, mods); return;
    case 'M': d.Out.push_back(13); return; // keypad Enter
    case 'j': d.Out.push_back('*'); return;
    case 'k': d.Out.push_back('+'); return;
    case 'l': d.Out.push_back(','); return;
    case 'm': d.Out.push_back('-'); return;
    case 'n': d.Out.push_back('.'); return;
    case 'o': d.Out.push_back('/'); return;
    case 'X': d.Out.push_back('='); return;
    default:
        if (final >= 'p' && final <= 'y') d.Out.push_back(uint8_t('0' + (final - 'p')));
        return;
    }
}

int Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A complete UTF-8 character in Pending.
void ResolveUtf8(KeyDecoder& d, const std::string& s) {
    auto b0 = uint8_t(s[0]);
    char32_t cp = s.size() == 2 ? (b0 & 0x1F) : s.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < s.size(); ++i) cp = (cp << 6) | (uint8_t(s[i]) & 0x3F);
    // Overlong forms and surrogates are not characters.
    if ((s.size() == 3 && cp < 0x800) || (s.size() == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF))
        return;
    int b = Cp437FromUnicode(cp);
    if (b >= 0) d.Out.push_back(uint8_t(b));
}

// A byte with the eighth bit set that starts no UTF-8 character: a terminal
// sending ALT as the meta bit.
void ResolveMeta(KeyDecoder& d, uint8_t b) { EmitAlt(d, uint8_t(b & 0x7F)); }

void Start(KeyDecoder& d, uint8_t b, int64_t now);

// Drops an unfinished sequence and starts over with b.
void Restart(KeyDecoder& d, uint8_t b, int64_t now) {
    d.Pending.clear();
    Start(d, b, now);
}

// A byte with nothing pending.
void Start(KeyDecoder& d, uint8_t b, int64_t now) {
    if (b == Esc || Utf8Length(b) > 0) {
        d.Pending.assign(1, char(b));
        d.PendingSinceMs = now;
    } else if (b >= 0x80) {
        ResolveMeta(d, b);
    } else {
        EmitPlain(d, b);
    }
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParam(uint8_t b) { return b >= 0x20 && b <= 0x3F; } // parameters and intermediates

} // namespace

void KeyDecoderFeed(KeyDecoder& d, uint8_t b, int64_t now) {
    if (d.Pending.empty()) {
        Start(d, b, now);
        return;
    }
    auto first = uint8_t(d.Pending[0]);
    if (first != Esc) {
        // Inside a UTF-8 character.
        if ((b & 0xC0) != 0x80) {
            if (d.Pending.size() == 1) ResolveMeta(d, first);
            Restart(d, b, now);
            return;
        }
        d.Pending += char(b);
        if (int(d.Pending.size()) == Utf8Length(first)) {
            std::string s;
            s.swap(d.Pending);
            ResolveUtf8(d, s);
        }
        return;
    }
    if (d.Pending.size() == 1) {
        // ESC and one more byte.
        if (b == '[' || b == 'O') {
            d.Pending += char(b);
        } else if (b == Esc) {
            d.Out.push_back(Esc); // the first ESC was typed alone
            d.PendingSinceMs = now;
        } else {
            d.Pending.clear();
            if (!EmitAlt(d, b)) {
                d.Out.push_back(Esc);
                Start(d, b, now);
            }
        }
        return;
    }
    auto kind = uint8_t(d.Pending[1]);
    std::string_view params = std::string_view(d.Pending).substr(2);
    if (kind == '[' && d.Pending.size() == 2 && b == '[') {
        d.Pending += char(b); // the Linux console's ESC [ [ A .. E for F1-F5
        return;
    }
    if (kind == '[' && d.Pending.size() == 3 && d.Pending[2] == '[') {
        d.Pending.clear();
        if (b >= 'A' && b <= 'E') EmitKey(d, KF[b - 'A'], 0);
        else if (!IsFinal(b) && !IsParam(b)) Start(d, b, now); // broken: b starts afresh
        return;
    }
    if (IsParam(b)) {
        // A runaway sequence stops growing but is still swallowed whole.
        if (d.Pending.size() < MaxSequence) d.Pending += char(b);
        return;
    }
    if (IsFinal(b)) {
        std::string p(params);
        d.Pending.clear();
        if (kind == '[') ResolveCsi(d, p, b);
        else ResolveSs3(d, p, b);
        return;
    }
    // A control or eighth-bit byte inside a sequence: the sequence was broken.
    Restart(d, b, now);
}

void KeyDecoderExpire(KeyDecoder& d, int64_t now) {
    if (d.Pending.empty() || now - d.PendingSinceMs < KeyEscDelayMs) return;
    std::string s;
    s.swap(d.Pending);
    if (uint8_t(s[0]) == Esc) {
        // ESC typed alone, perhaps followed by keys that only looked like a
        // sequence: those count as typed.
        d.Out.push_back(Esc);
        for (size_t i = 1; i < s.size(); ++i) EmitPlain(d, uint8_t(s[i]));
    } else if (s.size() == 1) {
        ResolveMeta(d, uint8_t(s[0]));
    }
    // A UTF-8 character cut short is dropped.
}

int64_t KeyDecoderDeadline(const KeyDecoder& d) {
    return d.Pending.empty() ? -1 : d.PendingSinceMs + KeyEscDelayMs;
}

std::string KeyDecodeAll(std::string_view bytes) {
    KeyDecoder d;
    for (char ch : bytes) KeyDecoderFeed(d, uint8_t(ch), 0);
    KeyDecoderExpire(d, KeyEscDelayMs);
    return std::string(d.Out.begin(), d.Out.end());
}
