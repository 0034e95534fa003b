// The Q parser takes drive replies apart: every rule it checks has a fixture
// that breaks just that rule, and good Q blocks go through raw P-W and back.
#include "disc/subchannel_q.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A Q of mode 1 as a disc carries it, CRC included.
QBytes PositionQ(std::uint8_t control, std::uint8_t track, std::uint8_t index, std::uint32_t relative,
                 std::uint32_t lba) {
    // Byte 0 holds control in its high nibble and ADR 1 in its low nibble. Then come BCD track and
    // index, the BCD relative time in bytes 3 to 5, a zero byte 6, and the BCD absolute time in
    // bytes 7 to 9. The CRC over bytes 0 to 9 follows in bytes 10 and 11, high byte first.
    QBytes q{};
    q[0] = static_cast<std::uint8_t>((control << 4) | 1);
    q[1] = cd::ToBcd(track);
    q[2] = cd::ToBcd(index);
    // Relative time is a plain frame count, while the absolute time goes through LbaToMsf with its
    // 2-second offset.
    cd::PutBcdMsf(q.data() + 3, cd::FramesToMsf(relative));
    cd::PutBcdMsf(q.data() + 7, cd::LbaToMsf(static_cast<std::int32_t>(lba)));
    const std::uint16_t crc = cd::SubcodeCrc(q.data(), 10);
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
    return q;
}

// Fixtures that edit bytes 0 to 9 call this, so the CRC stays valid and the rule under test is the
// one that rejects the Q.
void Recrc(QBytes& q) {
    const std::uint16_t crc = cd::SubcodeCrc(q.data(), 10);
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
}

TEST(SubchannelQ, CrcMatchesTheKnownCheckValue) {
    // CRC-16/CCITT with initial 0 gives 31C3h for "123456789"; Q stores it inverted.
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(cd::SubcodeCrc(text, sizeof text), static_cast<std::uint16_t>(~0x31C3));
}

// A position to encode, plus the pause state that InterleaveQ writes into the P bits.
struct RoundTrip {
    std::uint8_t control, track, index;
    std::uint32_t relative, lba;
    bool pause;
};

class SubchannelQRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SubchannelQRoundTrip, PositionSurvivesInterleavingAndParsing) {
    const RoundTrip& c = GetParam();
    const QBytes q = PositionQ(c.control, c.track, c.index, c.relative, c.lba);
    std::array<std::uint8_t, kRawSubchannelSize> pw{};
    // The 12 Q bytes are spread over the 96-byte raw P-W block, with the P bits set from pause,
    // and DeinterleaveQ and PauseFlag must read exactly those back.
    InterleaveQ(q, c.pause, pw);
    EXPECT_EQ(DeinterleaveQ(pw), q);
    EXPECT_EQ(PauseFlag(pw), c.pause);
    QPosition p;
    // The expected LBA passed in is the one the Q was built for, so the address check passes.
    ASSERT_EQ(ParsePositionQ(DeinterleaveQ(pw), c.lba, p), QVerdict::Good);
    EXPECT_EQ(p.control, c.control);
    EXPECT_EQ(p.track, c.track);
    EXPECT_EQ(p.index, c.index);
    EXPECT_EQ(p.relative, c.relative);
    EXPECT_EQ(p.lba, static_cast<std::int32_t>(c.lba));
}

// In the last case, relative 449999 frames is 99:59:74, and LBA 449849 plus the 150-frame offset
// is 99:59:74 as well, the highest BCD time.
INSTANTIATE_TEST_SUITE_P(Cases, SubchannelQRoundTrip,
                         testing::Values(RoundTrip{0, 1, 1, 0, 0, false},            // first sector of the disc
                                         RoundTrip{4, 2, 0, 150, 3440, true},        // pregap, counting down
                                         RoundTrip{0, 3, 2, 4499, 80000, false},     // a later index
                                         RoundTrip{4, 99, 99, 449999, 449849, false}  // the largest values
                                         ));

// Bit order matters: the first Q bit is the most significant bit of byte 0.
TEST(SubchannelQ, DeinterleaveTakesBitSixInOrder) {
    // Q is bit 6 (0x40) of each raw byte, and raw byte k supplies Q bit k. So raw bytes 8j to 8j+7
    // form Q byte j, most significant bit first, and raw byte 15 is the lowest bit of Q byte 1.
    std::array<std::uint8_t, kRawSubchannelSize> pw{};
    pw[0] = 0x40;   // byte 0, bit 7
    pw[15] = 0x7F;  // byte 1, bit 0 (other channels' bits ignored)
    pw[95] = 0xC0;  // byte 11, bit 0
    const QBytes q = DeinterleaveQ(pw);
    EXPECT_EQ(q[0], 0x80);
    EXPECT_EQ(q[1], 0x01);
    EXPECT_EQ(q[11], 0x01);
    for (std::size_t i = 2; i < 11; ++i) EXPECT_EQ(q[i], 0) << i;
}

TEST(SubchannelQ, PauseFlagFollowsTheMajorityOfPBits) {
    std::array<std::uint8_t, kRawSubchannelSize> pw{};
    // P is bit 7 (0x80). With 49 of the 96 bytes set, the set bits are a majority.
    for (std::size_t i = 0; i < 49; ++i) pw[i] = 0x80;
    EXPECT_TRUE(PauseFlag(pw));
    pw[48] = 0;
    EXPECT_FALSE(PauseFlag(pw));  // 48 of 96 is no majority
}

// Each row starts from a good Q, breaks one rule with breakIt, and names the verdict the parser
// must give.
struct BadQ {
    const char* rule;
    void (*breakIt)(QBytes&);
    QVerdict verdict;
};

class SubchannelQRefuses : public testing::TestWithParam<BadQ> {};

TEST_P(SubchannelQRefuses, QThatBreaksOneRule) {
    const BadQ& c = GetParam();
    // A valid Q of track 2, index 1 at LBA 5000, with the same LBA passed as the expected address
    // below.
    QBytes q = PositionQ(4, 2, 1, 10, 5000);
    c.breakIt(q);
    QPosition p;
    // This preset is a track number the fixture never writes, so any write into p on refusal would
    // show.
    p.track = 77;
    EXPECT_EQ(ParsePositionQ(q, 5000, p), c.verdict) << c.rule;
    EXPECT_EQ(p.track, 77) << "a refused Q fills nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SubchannelQRefuses,
    testing::Values(BadQ{"crc_flipped_bit", [](QBytes& q) { q[11] ^= 0x01; }, QVerdict::BadCrc},
                    BadQ{"data_changed_after_crc", [](QBytes& q) { q[1] = cd::ToBcd(3); }, QVerdict::BadCrc},
                    BadQ{"adr_catalog",
                         [](QBytes& q) {
                             // 0x42 keeps control 4 but sets ADR 2 in the low nibble, so the block
                             // is not a position Q even though its CRC is valid.
                             q[0] = 0x42;
                             Recrc(q);
                         },
                         QVerdict::NotPosition},
                    BadQ{"zero_byte_set",
                         [](QBytes& q) {
                             // Byte 6 sits between the relative and absolute times and must be
                             // zero in a position Q.
                             q[6] = 1;
                             Recrc(q);
                         },
                         QVerdict::NotPosition},
                    BadQ{"track_not_bcd",
                         [](QBytes& q) {
                             // 0x1A has a low digit above 9.
                             q[1] = 0x1A;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"track_zero",
                         [](QBytes& q) {
                             // Zero is valid BCD but is not accepted as a track number, and it
                             // gets the same verdict as bad BCD.
                             q[1] = 0;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"lead_out_track_aa",
                         [](QBytes& q) {
                             // AAh, the lead-out track number, is refused here too.
                             q[1] = 0xAA;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"index_not_bcd",
                         [](QBytes& q) {
                             // 0xF1 has a high digit above 9.
                             q[2] = 0xF1;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"relative_seconds_60",
                         [](QBytes& q) {
                             // 60 is written in BCD digits but lies past 59 seconds.
                             q[4] = 0x60;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"absolute_frames_75",
                         [](QBytes& q) {
                             // 75 is written in BCD digits but lies past frame 74.
                             q[9] = 0x75;
                             Recrc(q);
                         },
                         QVerdict::BadBcd},
                    BadQ{"absolute_one_frame_late",
                         [](QBytes& q) {
                             // The absolute time is well-formed but points one frame past the
                             // expected LBA 5000, which gives WrongAddress rather than BadBcd.
                             cd::PutBcdMsf(q.data() + 7, cd::LbaToMsf(5001));
                             Recrc(q);
                         },
                         QVerdict::WrongAddress}),
    [](const testing::TestParamInfo<BadQ>& info) { return std::string(info.param.rule); });

}  // namespace
