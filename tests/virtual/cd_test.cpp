// The CD vocabulary the program and the layers share (aspi/cd.h): addresses
// both ways, BCD, and the sizes and cue sheet names of the track modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "aspi/cd.h"

namespace {

// One address given both ways: a logical block address and its minutes:seconds:frames.
struct AddressCase {
    const char* name;
    std::int32_t lba;
    cd::Msf msf;
};

class CdAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CdAddress, LbaAndMsfConvertBothWays) {
    const AddressCase& c = GetParam();
    const cd::Msf msf = cd::LbaToMsf(c.lba);
    EXPECT_EQ(msf.minutes, c.msf.minutes);
    EXPECT_EQ(msf.seconds, c.msf.seconds);
    EXPECT_EQ(msf.frames, c.msf.frames);
    EXPECT_EQ(cd::MsfToLba(c.msf), c.lba);
    // As a count of frames the same address lies 150 further on.
    const std::uint32_t frames = std::uint32_t(c.lba + 150);
    EXPECT_EQ(cd::MsfToFrames(c.msf), frames);
    EXPECT_TRUE(cd::FramesToMsf(frames) == c.msf);
}

// The rows cover both ends of the lead-in (-150 and -1), the step from frame 74 to the next second
// (149 to 150), typical lead-outs, and 99:59:74, the largest address that two-digit minutes can
// hold.
INSTANTIATE_TEST_SUITE_P(Table, CdAddress,
                         ::testing::Values(AddressCase{"LeadInStart", -150, {0, 0, 0}},
                                           AddressCase{"LastLeadInSector", -1, {0, 1, 74}},
                                           AddressCase{"Zero", 0, {0, 2, 0}}, AddressCase{"Lba149", 149, {0, 3, 74}},
                                           AddressCase{"Lba150", 150, {0, 4, 0}},
                                           AddressCase{"LastSectorOf75Minutes", 337349, {74, 59, 74}},
                                           AddressCase{"LeadOutOfAFull74MinuteDisc", 332850, {74, 0, 0}},
                                           AddressCase{"LeadOutOfAFull80MinuteDisc", 359850, {80, 0, 0}},
                                           AddressCase{"LastAddressable", 449849, {99, 59, 74}}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(CdMsf, CountsBeyondNinetyNineMinutesKeepTheirMinutes) {
    // 100 × 4500 + 61 × 75 + 3 frames is 101 minutes, 1 second and 3 frames: the 61 seconds carry
    // into the minutes. 1000000 frames gives 222 × 4500 = 999000, and the remaining 1000 is 13 ×
    // 75 + 25.
    EXPECT_TRUE(cd::FramesToMsf(100 * 4500 + 61 * 75 + 3) == (cd::Msf{101, 1, 3}));
    EXPECT_TRUE(cd::FramesToMsf(1000000) == (cd::Msf{222, 13, 25}));
}

// LBA 337349 is 74:59:74. Binary writes each field as its value, and BCD writes the two decimal
// digits as nibbles, so 74 becomes 0x74.
TEST(CdMsf, FieldsAreWrittenBinaryOrBcd) {
    std::uint8_t binary[3] = {}, bcd[3] = {};
    cd::PutMsf(binary, cd::LbaToMsf(337349));
    cd::PutBcdMsf(bcd, cd::LbaToMsf(337349));
    EXPECT_EQ(binary[0], 74);
    EXPECT_EQ(binary[1], 59);
    EXPECT_EQ(binary[2], 74);
    EXPECT_EQ(bcd[0], 0x74);
    EXPECT_EQ(bcd[1], 0x59);
    EXPECT_EQ(bcd[2], 0x74);
}

TEST(CdBcd, TwoDigitsInOneByte) {
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {42, 0x42}, {99, 0x99}};
    for (const auto& [value, bcd] : cases) EXPECT_EQ(cd::ToBcd(value), bcd) << value;
}

TEST(CdTrackModes, EachModeHasItsCueNameAndSectorSize) {
    struct Row {
        cd::TrackMode mode;
        const char* name;
        std::uint32_t size;
    };
    const Row rows[] = {
        {cd::TrackMode::Audio, "AUDIO", 2352},
        {cd::TrackMode::Mode1User, "MODE1/2048", 2048},
        {cd::TrackMode::Mode1Raw, "MODE1/2352", 2352},
        {cd::TrackMode::Mode2Raw, "MODE2/2352", 2352},
        {cd::TrackMode::Mode2Formless, "MODE2/2336", 2336},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(cd::CueModeName(r.mode), r.name);
        EXPECT_EQ(cd::SectorSize(r.mode), r.size) << r.name;
    }
    // A value that names no mode: whole frames, and the audio name.
    EXPECT_EQ(cd::SectorSize(cd::TrackMode{0xFF}), 2352u);
    EXPECT_STREQ(cd::CueModeName(cd::TrackMode{5}), "AUDIO");
}

TEST(CdTrackModes, ADataModesNameEndsInItsSectorSize) {
    for (const cd::TrackModeRow& row : cd::kTrackModes) {
        // Audio is skipped because its name has no '/'. find would return npos, npos + 1 wraps to
        // 0, and the whole name would be compared.
        if (row.mode == cd::TrackMode::Audio) continue;
        const std::string name = row.cueName;
        EXPECT_EQ(name.substr(name.find('/') + 1), std::to_string(row.sectorSize)) << name;
    }
}

}  // namespace
