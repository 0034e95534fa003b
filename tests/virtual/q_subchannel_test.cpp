// The Q sub-channel the virtual drive builds from a redump-style image: the
// index of every area the cue sheet names (INDEX 00, 01, 02), relative time
// falling through a pregap and rising after INDEX 01, and the profile's Q
// CRC faults, for good or for a number of blocks.
#include <gtest/gtest.h>

#include <vector>

#include "aspi/cd.h"
#include "aspi/virtual/drive_profile.h"
#include "tests/support/redump_image.h"
#include "tests/virtual/fixtures.h"
#include "tests/virtual/layer_client.h"

namespace {

// Byte `byte` of v counted from the least significant. For example, B(0x01020304, 3) is 0x01, so
// B(lba, 3)..B(lba, 0) lay the LBA out big-endian.
std::uint8_t B(std::uint32_t v, int byte) { return std::uint8_t(v >> (8 * byte)); }

// Builds a redump-style image in its own scratch directory, with the profile text inside. `error`
// stays empty on success, which every test asserts before using the image.
struct QDrive {
    vtest::ScratchDir dir;
    redump::Image image;
    std::string error;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(4096, 0);

    explicit QDrive(const std::string& profile) {
        redump::Disc disc;
        // As the cases below read it, track 1 is audio at LBA 0-99. Track 2 is Mode 1 with a
        // 50-sector pregap at 100-149, INDEX 01 at 150 and INDEX 02 at 180.
        disc.tracks = {{redump::Kind::Audio, 0, 100}, {redump::Kind::Mode1, 50, 100, {30}}};
        disc.driveProfile = profile;
        error = redump::WriteImage(disc, dir.path(), image);
    }
};

// Formatted Q of one sector (sub-channel selection 010b, no main channel).
vtest::Outcome ReadQ(vtest::Layer& layer, std::vector<std::uint8_t>& buf, std::uint32_t lba) {
    // LBA goes big-endian into bytes 2-5 and the count of 1 into byte 8. The whole buffer is
    // offered as the allocation length.
    return layer.Exec({0xBE, 0, B(lba, 3), B(lba, 2), B(lba, 1), B(lba, 0), 0, 0, 1, 0x00, 0x02, 0}, buf.data(),
                      std::uint32_t(buf.size()));
}

// The CRC covers Q bytes 0-9 and is stored big-endian in bytes 10-11.
bool CrcGood(const std::uint8_t* q) { return cd::SubcodeCrc(q, 10) == ((q[10] << 8) | q[11]); }

TEST(VirtualQ, IndexAndRelativeTimeFollowTheCueSheet) {
    QDrive d("");
    ASSERT_EQ(d.error, "");
    vtest::Layer layer(d.image.cuePath);
    struct Case {
        std::uint32_t lba;
        // q[0] holds control in the high nibble and ADR 1 in the low one. Control 0x4 marks the
        // data track. q[5] is the frame of relative time in BCD.
        std::uint8_t control, track, index, relative;  // relative: frames, under 75 here
    };
    // Relative time counts down through the pregap, from 50 frames (0x50) at 100 to 1 at 149. It
    // is 0 at INDEX 01 and does not restart at INDEX 02: LBA 180 is 30 frames after INDEX 01,
    // giving 0x30.
    for (const Case c : {Case{99, 0x0, 0x01, 0x01, 0},         // relative time checked below
                         Case{100, 0x4, 0x02, 0x00, 0x50},     // first pregap sector
                         Case{149, 0x4, 0x02, 0x00, 0x01},     // last pregap sector
                         Case{150, 0x4, 0x02, 0x01, 0x00},     // INDEX 01
                         Case{179, 0x4, 0x02, 0x01, 0x29},     // before INDEX 02
                         Case{180, 0x4, 0x02, 0x02, 0x30}}) {  // INDEX 02
        ASSERT_EQ(ReadQ(layer, d.buf, c.lba).status, aspi::SS_COMP) << c.lba;
        const std::uint8_t* q = d.buf.data();
        EXPECT_EQ(q[0], (c.control << 4) | 1) << c.lba;
        EXPECT_EQ(q[1], c.track) << c.lba;
        EXPECT_EQ(q[2], c.index) << c.lba;
        if (c.lba != 99) {
            EXPECT_EQ(q[5], c.relative) << c.lba;
        }
        cd::Msf absolute{};
        // Absolute time is BCD MSF in bytes 7-9 and must map back to the LBA read.
        ASSERT_TRUE(cd::GetBcdMsf(q + 7, absolute));
        EXPECT_EQ(cd::MsfToLba(absolute), std::int32_t(c.lba));
        EXPECT_TRUE(CrcGood(q)) << c.lba;
    }
    ASSERT_EQ(ReadQ(layer, d.buf, 99).status, aspi::SS_COMP);
    // LBA 99 is 99 frames after LBA 0, which is 1 second (75 frames) and 24 frames.
    EXPECT_EQ(d.buf[4], 0x01);  // 00:01:24 after track 1's INDEX 01
    EXPECT_EQ(d.buf[5], 0x24);
}

TEST(VirtualQ, ProfileMakesQFailItsCrc) {
    // "120 x2" spoils the Q CRC of the first two reads of 120 only. The range 160-161 has no count
    // and spoils it on every read.
    QDrive d("q-crc-error = 120 x2\nq-crc-error = 160-161\n");
    ASSERT_EQ(d.error, "");
    vtest::Layer layer(d.image.cuePath);
    const std::vector<std::pair<std::uint32_t, bool>> reads = {{119, true},  {120, false}, {120, false}, {120, true},
                                                               {160, false}, {161, false}, {161, false}, {162, true}};
    for (const auto& [lba, good] : reads) {
        ASSERT_EQ(ReadQ(layer, d.buf, lba).status, aspi::SS_COMP) << lba;
        EXPECT_EQ(CrcGood(d.buf.data()), good) << lba;
        // The track number in q[1] stays 2 even when the CRC is spoilt.
        EXPECT_EQ(d.buf[1], 0x02) << "only the CRC is spoilt";
    }
}

// A single LBA gives first = last, and no count gives times 0, which, as the test above shows,
// fails on every read. A reversed range, x0, a sense triple or an empty value are rejected.
TEST(VirtualQ, ProfileKeyTakesARangeAndACount) {
    struct Case {
        const char* text;
        bool accepted;
        std::uint32_t first, last, times;
    };
    for (const Case& c : {Case{"q-crc-error = 7\n", true, 7, 7, 0}, Case{"q-crc-error = 7-9 x3\n", true, 7, 9, 3},
                          Case{"q-crc-error = 9-7\n", false, 0, 0, 0}, Case{"q-crc-error = 7 x0\n", false, 0, 0, 0},
                          Case{"q-crc-error = 7 3/11/00\n", false, 0, 0, 0}, Case{"q-crc-error =\n", false, 0, 0, 0}}) {
        vdrive::DriveProfile profile;
        std::string error;
        EXPECT_EQ(vdrive::ParseDriveProfile(c.text, profile, error), c.accepted) << c.text;
        if (!c.accepted) continue;
        ASSERT_EQ(profile.qCrcErrors.size(), 1u);
        EXPECT_EQ(profile.qCrcErrors[0].first, c.first);
        EXPECT_EQ(profile.qCrcErrors[0].last, c.last);
        EXPECT_EQ(profile.qCrcErrors[0].times, c.times);
    }
}

}  // namespace
