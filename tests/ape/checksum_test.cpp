// The frame CRC (slicing-by-8) against a bit-at-a-time reference, and MD5
// against the RFC 1321 test suite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ape/crc32.h"
#include "ape/md5.h"
#include "tests/ape/ape_test_support.h"

namespace apetest {
namespace {

// Bit-at-a-time reference for the reflected CRC-32. The register starts at all ones and each byte
// is folded into its low bits. It is then shifted right eight times, XORing 0xEDB88320 whenever
// the bit shifted out was 1, and the register is complemented at the end.
std::uint32_t SlowCrc32(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// An empty input yields 0 because the all-ones start is complemented straight back.
TEST(Crc32, KnownCheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(ape::Crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(ape::Crc32(nullptr, 0), 0u);
}

TEST(Crc32, MatchesBitwiseReferenceAtEveryLengthAndAlignment) {
    const Pcm noise = WhiteNoise(2048, 4242);
    const Bytes bytes = PcmBytes(noise);
    // Offsets 0 to 7 move the start across every alignment, and the sizes sit on both sides of
    // multiples of 8, so the eight-byte loop and the byte-wise tail are each reached.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t size : {0, 1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 4095})
            ASSERT_EQ(ape::Crc32(bytes.data() + offset, size), SlowCrc32(bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
}

TEST(Crc32, UpdateInPiecesEqualsWhole) {
    const Bytes bytes = PcmBytes(WhiteNoise(1000, 7));
    // Crc32Update works on the raw register, so the caller seeds all ones and complements once at
    // the end, exactly as Crc32 does for one whole buffer.
    std::uint32_t state = 0xFFFFFFFF;
    for (size_t at = 0; at < bytes.size(); at += 13)
        state = ape::Crc32Update(state, bytes.data() + at, bytes.size() - at < 13 ? bytes.size() - at : 13);
    EXPECT_EQ(~state, ape::Crc32(bytes.data(), bytes.size()));
}

// Hashes the text in pieces of `piece` bytes, with a shorter last piece, and returns the digest as
// lowercase hex. `piece` must be nonzero or the loop never advances.
std::string Md5Hex(const std::string& text, size_t piece) {
    ape::Md5 md5;
    ape::Md5Init(md5);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    for (size_t at = 0; at < text.size(); at += piece)
        ape::Md5Update(md5, p + at, text.size() - at < piece ? text.size() - at : piece);
    const ape::Md5Digest digest = ape::Md5Final(md5);
    std::string hex;
    // Two hex digits plus the terminator snprintf writes.
    char two[3];
    for (std::uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

TEST(Md5, Rfc1321TestSuiteWholeAndInPieces) {
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Pieces of 63, 64 and 65 bytes straddle MD5's 64-byte block, 1 and 7 split blocks unevenly,
    // and 1000 passes each text in a single call.
    for (const auto& v : vectors)
        for (size_t piece : {1, 7, 63, 64, 65, 1000})
            EXPECT_EQ(Md5Hex(v.text, piece), v.digest) << v.text << " / " << piece;
}

}  // namespace
}  // namespace apetest
