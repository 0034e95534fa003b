#include "tests/virtual/frame_check.h"

#include <cstring>

namespace vtest {
namespace {

std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

std::uint64_t PolyMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if (b >> i & 1) r ^= a << i;
    return r;
}

// Byte `k` of codeword `v` (P: 86 codewords of 24, Q: 52 of 43), as an
// offset into the frame; ECMA-130 numbers 16-bit words from byte 12.
std::size_t PByte(int v, int k) { return 12 + 2 * std::size_t(43 * k + v / 2) + std::size_t(v % 2); }
std::size_t QByte(int v, int k) { return 12 + 2 * std::size_t((44 * k + 43 * (v / 2)) % 1118) + std::size_t(v % 2); }

// Parity of n data bytes: remainder of d(x) x^2 divided by (x + 1)(x + a).
void Divide(const std::uint8_t* data, int n, std::uint8_t& p0, std::uint8_t& p1) {
    const std::uint8_t g1 = 3, g0 = 2;  // x^2 + (a+1) x + a
    std::uint8_t r1 = 0, r0 = 0;
    for (int i = 0; i < n; ++i) {
        std::uint8_t fb = data[i] ^ r1;
        r1 = r0 ^ GfMul(fb, g1);
        r0 = GfMul(fb, g0);
    }
    p0 = r1;
    p1 = r0;
}

// Sum c_i and sum c_i a^(n-1-i) over one codeword of n bytes.
bool SyndromesZero(const std::uint8_t* frame, int n, std::size_t (*at)(int, int), int v) {
    std::uint8_t s0 = 0, s1 = 0;
    for (int k = 0; k < n; ++k) {
        std::uint8_t c = frame[at(v, k)];
        s0 ^= c;
        s1 = GfMul(s1, 2) ^ c;
    }
    return s0 == 0 && s1 == 0;
}

std::uint8_t Bcd(std::uint32_t v) { return std::uint8_t((v / 10) * 16 + v % 10); }

}  // namespace

std::uint32_t SlowEdc(const std::uint8_t* data, std::size_t length) {
    // (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1)
    const std::uint64_t poly =
        PolyMul((1ull << 16) | (1ull << 15) | (1ull << 2) | 1, (1ull << 16) | (1ull << 2) | 2 | 1);
    std::uint64_t r = 0;
    auto feed = [&](unsigned bit) {
        r = (r << 1) | bit;
        if (r >> 32 & 1) r ^= poly;
    };
    for (std::size_t i = 0; i < length; ++i)
        for (int b = 0; b < 8; ++b) feed(data[i] >> b & 1);  // least significant bit first
    for (int b = 0; b < 32; ++b) feed(0);
    // The parity bits go out x^31 first, so x^31 lands in bit 0 of the stored word.
    std::uint32_t stored = 0;
    for (int j = 0; j < 32; ++j) stored |= std::uint32_t(r >> (31 - j) & 1) << j;
    return stored;
}

void SlowParity(const std::uint8_t* frame, std::uint8_t* parity) {
    std::uint8_t work[2352];
    std::memcpy(work, frame, 2352);
    std::uint8_t data[43];
    for (int v = 0; v < 86; ++v) {
        for (int k = 0; k < 24; ++k) data[k] = work[PByte(v, k)];
        Divide(data, 24, work[PByte(v, 24)], work[PByte(v, 25)]);
    }
    for (int v = 0; v < 52; ++v) {
        for (int k = 0; k < 43; ++k) data[k] = work[QByte(v, k)];
        Divide(data, 43, work[2248 + (v / 2) * 2 + v % 2], work[2248 + 52 + (v / 2) * 2 + v % 2]);
    }
    std::memcpy(parity, work + 2076, 276);
}

std::string CheckMode1Frame(const std::uint8_t* f, std::uint32_t lba) {
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(f, sync, 12) != 0) return "sync";
    std::uint32_t a = lba + 150;
    if (f[12] != Bcd(a / 4500) || f[13] != Bcd(a / 75 % 60) || f[14] != Bcd(a % 75)) return "header address";
    if (f[15] != 1) return "mode byte";
    std::uint32_t edc = f[2064] | (f[2065] << 8) | (f[2066] << 16) | (std::uint32_t(f[2067]) << 24);
    if (edc != SlowEdc(f, 2064)) return "EDC";
    for (int i = 2068; i < 2076; ++i)
        if (f[i] != 0) return "zero field";
    for (int v = 0; v < 86; ++v)
        if (!SyndromesZero(f, 26, PByte, v)) return "P parity";
    for (int v = 0; v < 52; ++v) {
        std::uint8_t s0 = 0, s1 = 0;
        for (int k = 0; k < 45; ++k) {
            std::uint8_t c = k < 43 ? f[QByte(v, k)] : f[2248 + (k - 43) * 52 + (v / 2) * 2 + v % 2];
            s0 ^= c;
            s1 = GfMul(s1, 2) ^ c;
        }
        if (s0 || s1) return "Q parity";
    }
    return "";
}

}  // namespace vtest
