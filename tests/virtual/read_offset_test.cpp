// The profile's read offset: CD-DA reads come shifted as a drive listed with
// that offset returns them, data reads and the sub-channel do not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aspi/virtual/drive_profile.h"
#include "tests/virtual/fixtures.h"
#include "tests/virtual/layer_client.h"

namespace {

constexpr std::size_t kFrame = 2352;
constexpr std::uint32_t kLeadout = 975;  // of the Orvex-style disc

// Drive 0 serves the disc with the profile, drive 1 the same disc without one.
struct OffsetBench {
    vtest::ScratchDir withProfile, plain;
    vtest::OrvexStyleDisc disc, reference;
    std::unique_ptr<vtest::Layer> layer;

    explicit OffsetBench(const std::string& profile) {
        disc = vtest::MakeOrvexStyleDisc(withProfile);
        reference = vtest::MakeOrvexStyleDisc(plain);
        withProfile.Write("A.drive", profile);
        layer = std::make_unique<vtest::Layer>(disc.cue + ":" + reference.cue);
    }

    // READ CD of whole frames (expected type in byte 1), optionally with a sub-channel.
    std::vector<std::uint8_t> Read(int drive, std::uint32_t lba, std::uint8_t count, std::uint8_t type = 0x04,
                                   std::uint8_t sub = 0) {
        const std::size_t each = kFrame + (sub == 2 ? 16 : 0);
        std::vector<std::uint8_t> out(each * count, 0xEE);
        const vtest::Outcome o = layer->Exec({0xBE, type, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16),
                                              std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, count, 0xF8, sub, 0},
                                             out.data(), std::uint32_t(out.size()), drive);
        EXPECT_EQ(o.status, aspi::SS_COMP) << "READ CD of " << lba << " on drive " << drive;
        return out;
    }

    // The disc as it plays from byte `from` (LBA x 2352, may be negative) on:
    // frames of the plain drive, zeros outside the disc.
    std::vector<std::uint8_t> Played(std::int64_t from, std::size_t size) {
        std::vector<std::uint8_t> out;
        while (out.size() < size) {
            const std::int64_t at = from + std::int64_t(out.size());
            const std::int64_t lba = at >= 0 ? at / std::int64_t(kFrame) : -((-at + kFrame - 1) / kFrame);
            const std::size_t within = std::size_t(at - lba * std::int64_t(kFrame));
            std::vector<std::uint8_t> frame(kFrame, 0);
            if (lba >= 0 && lba < kLeadout) frame = Read(1, std::uint32_t(lba), 1, 0x00);
            const std::size_t n = std::min(kFrame - within, size - out.size());
            out.insert(out.end(), frame.begin() + std::ptrdiff_t(within), frame.begin() + std::ptrdiff_t(within + n));
        }
        return out;
    }
};

struct ShiftCase {
    const char* name;
    std::int32_t offset;
    std::uint32_t lba;  // of an audio sector
    std::uint8_t count;
};

// Across LBA 0, into a data track's pregap and out of it, across the
// lead-out, and a shift of more than one sector either way.
const ShiftCase kShiftCases[] = {
    {"PositiveAtLbaZero", 48, 0, 3},        {"NegativeIntoDataPregap", -48, 297, 3},
    {"PositiveOutOfDataTrack", 48, 725, 2}, {"NegativeAcrossLeadout", -1000, 972, 3},
    {"PositiveManySectors", 2900, 880, 10}, {"NegativeManySectors", -2900, 0, 5},
};

class ReadOffsetShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ReadOffsetShift, AudioComesFromFourTimesTheOffsetBytesEarlier) {
    const ShiftCase& c = GetParam();
    OffsetBench bench("read-offset = " + std::to_string(c.offset) + "\n");
    const std::vector<std::uint8_t> read = bench.Read(0, c.lba, c.count);
    const std::int64_t from = std::int64_t(c.lba) * std::int64_t(kFrame) - 4 * std::int64_t(c.offset);
    EXPECT_EQ(read, bench.Played(from, read.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOffsetShift, ::testing::ValuesIn(kShiftCases),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

TEST(ReadOffset, ALateDriveGivesZerosBeforeLbaZeroThenTheSourceSamples) {
    OffsetBench bench("read-offset = +48\n");
    const std::vector<std::uint8_t> read = bench.Read(0, 0, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 192), std::vector<std::uint8_t>(192, 0));
    EXPECT_TRUE(std::equal(read.begin() + 192, read.end(), bench.disc.audio1.begin()));
}

TEST(ReadOffset, AnEarlyDriveEndsATrackWithTheBytesOfTheDataSectorAfterIt) {
    // The last sector before the data track's pregap ends with that
    // pregap's first bytes: a sync pattern.
    OffsetBench bench("read-offset = -48\n");
    const std::vector<std::uint8_t> read = bench.Read(0, 299, 1);
    EXPECT_TRUE(std::equal(read.begin(), read.end() - 192, bench.disc.audio1.end() - 2352 + 192));
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(&read[kFrame - 192], sync, sizeof sync), 0);
}

TEST(ReadOffset, DataReadsAndTheSubChannelStayAsTheyAre) {
    OffsetBench bench("read-offset = 600\n");
    // Data frames by READ CD of any type and of Mode 1, user data by READ(10).
    EXPECT_EQ(bench.Read(0, 520, 10, 0x00), bench.Read(1, 520, 10, 0x00));
    EXPECT_EQ(bench.Read(0, 525, 3, 0x08), bench.Read(1, 525, 3, 0x08));
    std::vector<std::uint8_t> a(3 * 2048), b(3 * 2048);
    EXPECT_EQ(bench.layer->Exec({0x28, 0, 0, 0, 0x02, 0x20, 0, 0, 3, 0}, a.data(), 6144, 0).status, aspi::SS_COMP);
    EXPECT_EQ(bench.layer->Exec({0x28, 0, 0, 0, 0x02, 0x20, 0, 0, 3, 0}, b.data(), 6144, 1).status, aspi::SS_COMP);
    EXPECT_EQ(a, b);
    // Formatted Q of audio sectors: the position of the sector asked for.
    const std::vector<std::uint8_t> q = bench.Read(0, 100, 2, 0x04, 2);
    const std::vector<std::uint8_t> plainQ = bench.Read(1, 100, 2, 0x04, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = i * (kFrame + 16) + kFrame;
        EXPECT_TRUE(std::equal(q.begin() + std::ptrdiff_t(at), q.begin() + std::ptrdiff_t(at + 16),
                               plainQ.begin() + std::ptrdiff_t(at)));
    }
    // The samples ahead of those sub-channel bytes are shifted all the same.
    EXPECT_TRUE(std::equal(q.begin(), q.begin() + kFrame, bench.disc.audio1.begin() + 100 * kFrame - 2400));
}

struct OffsetValue {
    const char* text;
    bool accepted;
    std::int32_t value;
};

const OffsetValue kOffsetValues[] = {
    {"48", true, 48},     {"+48", true, 48},      {"-0048", true, -48},  // decimal, never octal
    {"2940", true, 2940}, {"-2940", true, -2940}, {"2941", false, 0},   {"-2941", false, 0},       {"0x30", false, 0},
    {"+", false, 0},      {"", false, 0},         {"4 8", false, 0},    {"99999999999", false, 0},
};

class ReadOffsetValue : public ::testing::TestWithParam<OffsetValue> {};

TEST_P(ReadOffsetValue, IsASignedDecimalNumberOfSamples) {
    const OffsetValue& v = GetParam();
    vdrive::DriveProfile profile;
    std::string error;
    EXPECT_EQ(vdrive::ParseDriveProfile(std::string("read-offset = ") + v.text + "\n", profile, error), v.accepted)
        << v.text;
    if (v.accepted) EXPECT_EQ(profile.readOffset, v.value);
    else EXPECT_EQ(error.rfind("line 1: cannot use", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Values, ReadOffsetValue, ::testing::ValuesIn(kOffsetValues));

}  // namespace
