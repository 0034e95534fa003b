// Table-driven encoder. The parity code is a Reed-Solomon code over GF(2^8)
// with the field polynomial x^8+x^4+x^3+x^2+1; every codeword c_0..c_{n+1}
// satisfies sum c_i = 0 and sum c_i a^(n+1-i) = 0 (a = 2), which gives the
// two parity bytes of n data bytes in closed form:
//   S0 = sum d_i, S1 = sum d_i a^(n+1-i), p0 = (S0 + S1) / (a + 1), p1 = S0 + p0.
// S1 is accumulated by Horner's rule with a "multiply by a" table.
#include "aspi/virtual/edc_ecc.h"

#include <array>
#include <cstring>

#include "aspi/cd.h"

namespace vdrive {
namespace {

constexpr std::uint8_t MulAlpha(std::uint8_t x) { return std::uint8_t((x << 1) ^ ((x & 0x80) ? 0x1D : 0)); }

constexpr std::array<std::uint8_t, 256> MakeMulAlphaTable() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = MulAlpha(std::uint8_t(i));
    return table;
}

// Division by (a + 1) = 3: the inverse map of y -> y * 3.
constexpr std::array<std::uint8_t, 256> MakeDivAlphaPlusOneTable() {
    std::array<std::uint8_t, 256> table{};
    for (int y = 0; y < 256; ++y) {
        std::uint8_t product = std::uint8_t(MulAlpha(std::uint8_t(y)) ^ y);
        table[product] = std::uint8_t(y);
    }
    return table;
}

constexpr auto kMulAlpha = MakeMulAlphaTable();
constexpr auto kDivAlphaPlusOne = MakeDivAlphaPlusOneTable();

constexpr std::size_t kParityBase = 12;  // the code covers the sector from its header on
constexpr std::size_t kPOffset = 2076;
constexpr std::size_t kQOffset = 2248;

// One codeword per (column or diagonal, byte plane). `words` is the number
// of 16-bit words the vectors wrap around; element k of vector v lies at word
// (start(v) + k * step) mod words.
void EncodeVectors(std::uint8_t* sector, int vectors, int length, int startMul, int step, int words,
                   std::size_t parityOffset) {
    const std::uint8_t* base = sector + kParityBase;
    for (int v = 0; v < vectors; ++v) {
        for (int plane = 0; plane < 2; ++plane) {
            std::uint8_t s0 = 0;
            std::uint8_t acc = 0;
            int word = v * startMul;
            for (int k = 0; k < length; ++k) {
                std::uint8_t d = base[2 * word + plane];
                s0 ^= d;
                acc = kMulAlpha[acc ^ d];
                word += step;
                if (word >= words) word -= words;
            }
            std::uint8_t s1 = kMulAlpha[acc];
            std::uint8_t p0 = kDivAlphaPlusOne[s0 ^ s1];
            sector[parityOffset + 2 * v + plane] = p0;
            sector[parityOffset + 2 * vectors + 2 * v + plane] = std::uint8_t(p0 ^ s0);
        }
    }
}

}  // namespace

std::uint32_t ComputeEdc(const std::uint8_t* data, std::size_t length) { return cd::SectorEdc(data, length); }

void ComputeEccParity(std::uint8_t* sector) {
    // P: 43 columns of 24 words (rows of 43 words), parity in rows 24 and 25.
    EncodeVectors(sector, 43, 24, 1, 43, 43 * 24, kPOffset);
    // Q: 26 diagonals of 43 words through the 26 x 43 words that include P.
    EncodeVectors(sector, 26, 43, 43, 44, 43 * 26, kQOffset);
}

void WriteSyncAndHeader(std::uint8_t* frame, std::uint32_t lba, std::uint8_t mode) {
    frame[0] = 0;
    std::memset(frame + 1, 0xFF, 10);
    frame[11] = 0;
    cd::PutBcdMsf(frame + 12, cd::LbaToMsf(std::int32_t(lba)));
    frame[15] = mode;
}

void CompleteMode1Frame(std::uint8_t* frame, std::uint32_t lba) {
    WriteSyncAndHeader(frame, lba, 1);
    std::uint32_t edc = ComputeEdc(frame, 2064);
    frame[2064] = std::uint8_t(edc);
    frame[2065] = std::uint8_t(edc >> 8);
    frame[2066] = std::uint8_t(edc >> 16);
    frame[2067] = std::uint8_t(edc >> 24);
    std::memset(frame + 2068, 0, 8);
    ComputeEccParity(frame);
}

std::uint16_t SubcodeCrc(const std::uint8_t* data, std::size_t length) { return cd::SubcodeCrc(data, length); }

}  // namespace vdrive
