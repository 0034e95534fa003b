// The table-driven encoder against the slow reference of frame_check.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "aspi/virtual/edc_ecc.h"
#include "tests/virtual/frame_check.h"
#include "tests/virtual/layer_client.h"

namespace {

// Lengths run from 1 byte (seed 0) to 1 + 19 * 137 = 2604 bytes (seed 19), each with its own
// pattern. The table-driven EDC must equal the bit-at-a-time division for every one of them, so it
// is checked on more than a single frame size.
TEST(EdcEcc, EdcMatchesLongDivisionOnVariedInputs) {
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        std::vector<std::uint8_t> data = vtest::Pattern(1 + seed * 137, seed);
        EXPECT_EQ(vdrive::ComputeEdc(data.data(), data.size()), vtest::SlowEdc(data.data(), data.size())) << seed;
    }
    // 2064 bytes is the span CheckMode1Frame feeds to the EDC (frame bytes 0 to 2063). In SlowEdc,
    // feeding only zero bits into a zero register never sets bit 32, so the remainder stays 0.
    std::uint8_t zero[2064] = {};
    EXPECT_EQ(vdrive::ComputeEdc(zero, sizeof zero), 0u);
    EXPECT_EQ(vtest::SlowEdc(zero, sizeof zero), 0u);
}

struct FrameCase {
    std::uint32_t lba;
    std::uint32_t seed;  // 0: zero user data
};

class Mode1Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Mode1Frame, EncoderAgreesWithSlowParityAndPassesTheCheck) {
    std::uint8_t frame[2352];
    // Filling with 0xA5 first means any byte the encoder fails to write (sync, header, EDC, zero
    // field, parity) is caught by the check, and cannot pass just because it happened to be zero.
    std::memset(frame, 0xA5, sizeof frame);
    std::vector<std::uint8_t> user =
        GetParam().seed ? vtest::Pattern(2048, GetParam().seed) : std::vector<std::uint8_t>(2048, 0);
    // User data sits at byte 16, after 12 sync bytes and 4 header bytes, which is where
    // CheckMode1Frame reads it.
    std::memcpy(frame + 16, user.data(), 2048);
    vdrive::CompleteMode1Frame(frame, GetParam().lba);
    EXPECT_EQ(vtest::CheckMode1Frame(frame, GetParam().lba), "");
    std::uint8_t parity[276];
    vtest::SlowParity(frame, parity);
    // The 276 parity bytes are the 172 P bytes and then the 104 Q bytes, at frame bytes 2076-2351.
    EXPECT_EQ(std::memcmp(parity, frame + 2076, 276), 0);
    EXPECT_EQ(std::memcmp(frame + 16, user.data(), 2048), 0);
}

// LBA 449849 gives address 449999, which encodes as 99:59:74. LBA 4499 - 150 = 4349 gives
// 00:59:74, the last frame before the minute byte changes. LBA 0 gives 00:02:00.
INSTANTIATE_TEST_SUITE_P(Frames, Mode1Frame,
                         ::testing::Values(FrameCase{0, 0}, FrameCase{0, 1}, FrameCase{3590, 7}, FrameCase{16, 3},
                                           FrameCase{449849, 9}, FrameCase{4499 - 150, 0}));

// Each flipped offset lands in a different check: 12 changes the header minute, 500 user data
// caught by the EDC, 2065 the stored EDC, 2100 a P parity byte, and 2300 a Q parity byte. Bytes
// from 2248 on lie in no P codeword, so 2300 is caught by Q.
TEST(EdcEcc, CheckCatchesASingleFlippedByte) {
    std::uint8_t frame[2352] = {};
    std::memcpy(frame + 16, vtest::Pattern(2048, 5).data(), 2048);
    vdrive::CompleteMode1Frame(frame, 1000);
    for (std::size_t at :
         {std::size_t(12), std::size_t(500), std::size_t(2065), std::size_t(2100), std::size_t(2300)}) {
        std::uint8_t bad[2352];
        std::memcpy(bad, frame, sizeof bad);
        bad[at] ^= 0x10;
        EXPECT_NE(vtest::CheckMode1Frame(bad, 1000), "") << at;
    }
}

}  // namespace
