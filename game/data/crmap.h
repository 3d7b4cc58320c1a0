// Where the CRs are in 64 bytes of the character file's block: the record
// scanner's inner step. Bit i is set when p[i] is CR. Loads are unaligned
// and bytes are compared as bytes, so the machine's alignment and the
// signedness of char change nothing; the bit order is the bytes' order in
// memory on every machine.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Eight bytes at a time in a 64-bit word, for a machine without SSE2 (the
// ARM builds: a NEON path measured no faster under emulation, and there is
// no ARM machine here to show it pays).
inline uint64_t CrMapPortable(const char* p) {
    constexpr uint64_t Ones = 0x0101010101010101u, Lows = 0x7F7F7F7F7F7F7F7Fu;
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        // A CR becomes a zero byte; each zero byte gets its top bit alone
        // (exact: no borrow runs between bytes).
        uint64_t x = w ^ (Ones * '\r');
        uint64_t zero = ~(((x & Lows) + Lows) | x | Lows);
        // The top bits, gathered into one byte in memory order.
        uint64_t bits;
        if constexpr (std::endian::native == std::endian::little)
            bits = ((zero >> 7) * 0x0102040810204080u) >> 56;
        else
            bits = ((zero >> 7) * 0x8040201008040201u) >> 56;
        m |= bits << (8 * i);
    }
    return m;
}

inline uint64_t CrMap(const char* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * i);
    }
    return m;
#else
    return CrMapPortable(p);
#endif
}
