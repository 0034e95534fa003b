// The CAV timing of reads: the model against a slow numeric integration, the
// seek cost, and reads through the drive core taking the modelled wall time
// at the selected speed (SET CD SPEED, the profile's starting speed), with
// the profile values that turn it on and the ones refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/drive.h"
#include "aspi/virtual/drive_profile.h"
#include "aspi/virtual/read_timing.h"
#include "tests/virtual/layer_client.h"

namespace {

using vtest::ScratchDir;

// The time of sectors [lba, lba + count) summed in small steps at the speed
// in the middle of each step: nothing shared with the closed form.
double ReferenceSeconds(std::uint32_t lba, std::uint32_t count, double speedX) {
    constexpr int kStepsPerSector = 64;
    double seconds = 0;
    for (std::uint64_t i = 0; i < std::uint64_t(count) * kStepsPerSector; ++i) {
        const double l = lba + (double(i) + 0.5) / kStepsPerSector;
        const double x = speedX * std::sqrt(0.16 + 0.84 * l / 355500.0);
        seconds += 1.0 / (75.0 * x) / kStepsPerSector;
    }
    return seconds;
}

struct ModelCase {
    std::uint32_t lba, count;
    double speedX;
};

class CavModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CavModel, MatchesANumericIntegration) {
    const ModelCase c = GetParam();
    const double reference = ReferenceSeconds(c.lba, c.count, c.speedX);
    EXPECT_NEAR(vdrive::CavReadSeconds(c.lba, c.count, c.speedX), reference, reference * 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Reads, CavModel,
                         ::testing::Values(ModelCase{0, 1, 48}, ModelCase{0, 27, 48}, ModelCase{100000, 27, 4},
                                           ModelCase{355473, 27, 48}, ModelCase{0, 20000, 24},
                                           ModelCase{200000, 100000, 371}, ModelCase{449848, 1, 1}));

TEST(CavModel, SpeedRunsFromFortyPercentAtTheCentreToTheSelectedSpeed) {
    EXPECT_DOUBLE_EQ(vdrive::CavSpeedAt(0, 48), 0.4 * 48);
    EXPECT_DOUBLE_EQ(vdrive::CavSpeedAt(355500, 48), 48);
    // One sector at the centre of a 48x disc: 1 / (75 * 19.2) s, a hair less
    // since the speed grows across it.
    EXPECT_NEAR(vdrive::CavReadSeconds(0, 1, 48), 1.0 / (75 * 19.2), 1e-8);
    EXPECT_EQ(vdrive::CavReadSeconds(1000, 0, 48), 0);
}

struct SeekCase {
    std::uint32_t head, lba;
    double seconds;
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, CostsEightyMsAndHalfAMsPerThousandSectors) {
    const SeekCase c = GetParam();
    EXPECT_NEAR(vdrive::SeekSeconds(c.head, c.lba), c.seconds, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Jumps, Seek,
                         ::testing::Values(SeekCase{0, 0, 0}, SeekCase{27, 27, 0}, SeekCase{27, 28, 0.0800005},
                                           SeekCase{0, 1000, 0.0805}, SeekCase{1000, 0, 0.0805},
                                           SeekCase{449849, 0, 0.080 + 0.2249245}));

// A disc of a short audio track, then one whose pregap (not stored, read
// as silence) puts its INDEX 01 198,100 sectors out, for a long seek.
constexpr std::uint32_t kFarLba = 198100;

struct TimedDrive {
    ScratchDir dir;
    vdrive::DiscImage image;
    vdrive::DriveProfile profile;
    vdrive::VirtualDrive drive;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1000 * 2352);

    explicit TimedDrive(const std::string& profileText) {
        dir.Write("a.bin", std::string(std::size_t(1000) * 2352, '\0'));
        dir.Write("b.bin", std::string(std::size_t(100) * 2352, '\0'));
        dir.Write("T.cue",
                  "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                  "FILE \"b.bin\" BINARY\nTRACK 02 AUDIO\nPREGAP 43:48:00\nINDEX 01 00:00:00\n");
        dir.Write("T.drive", profileText);
        std::string error;
        EXPECT_TRUE(vdrive::LoadDriveProfile(dir.File("T.drive"), profile, error)) << error;
        EXPECT_TRUE(vdrive::LoadDiscImage(dir.File("T.cue"), image, error)) << error;
        EXPECT_EQ(image.tracks.size() > 1 ? image.tracks[1].start : 0, kFarLba);
        vdrive::InitDrive(drive, &image, &profile);
    }
    ~TimedDrive() { vdrive::CloseDiscImage(image); }

    std::uint8_t Exec(std::initializer_list<std::uint8_t> cdb) {
        aspi::SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
        srb.SRB_Flags = aspi::SRB_DIR_IN;
        srb.SRB_BufPointer = buffer.data();
        srb.SRB_BufLen = std::uint32_t(buffer.size());
        srb.SRB_SenseLen = 14;
        srb.SRB_CDBLen = std::uint8_t(cdb.size());
        std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
        vdrive::ExecuteCommand(drive, srb);
        return srb.SRB_Status;
    }
    // READ CD of whole CD-DA sectors; the wall time it took, in seconds.
    double TimedRead(std::uint32_t lba, std::uint32_t count, std::uint8_t expected = aspi::SS_COMP) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t status = Exec({0xBE, 0x04, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16),
                                          std::uint8_t(lba >> 8), std::uint8_t(lba), std::uint8_t(count >> 16),
                                          std::uint8_t(count >> 8), std::uint8_t(count), 0xF8, 0, 0});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, expected);
        return took.count();
    }
    void SetSpeed(std::uint16_t kbs) {
        ASSERT_EQ(Exec({0xBB, 0, std::uint8_t(kbs >> 8), std::uint8_t(kbs), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
                  aspi::SS_COMP);
    }
};

// One timed step of a scenario: the wall time it took and the model's.
struct Step {
    double took, modelled;
};
using Scenario = std::function<std::vector<Step>(TimedDrive&)>;

// Sleeps end late, never early (but for what the drive takes off a read
// after one that overslept, at most kMaxSleepCreditSeconds), so a busy
// machine only ever adds to a step. The scenario runs on a fresh drive up to three times, and the first
// run whose every step took the modelled time within 10% passes; a model that
// is too fast fails every run. No step timed here is much shorter than 0.2 s.
void TakesTheModelledTime(const std::string& profile, const Scenario& scenario) {
    const auto within = [](const Step& s) {
        return s.took >= s.modelled - vdrive::kMaxSleepCreditSeconds - 0.0005 && s.took <= s.modelled * 1.10;
    };
    std::vector<Step> steps;
    for (int run = 0; run < 3; ++run) {
        TimedDrive t(profile);
        steps = scenario(t);
        if (std::all_of(steps.begin(), steps.end(), within)) return;
    }
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_TRUE(within(steps[i])) << "step " << i << ": took " << steps[i].took << " s, modelled "
                                      << steps[i].modelled << " s";
}

TEST(CavDrive, OneReadTakesTheModelledTime) {
    TakesTheModelledTime("timing = cav\n", [](TimedDrive& t) {
        return std::vector<Step>{{t.TimedRead(0, 400), vdrive::CavReadSeconds(0, 400, 48)}};
    });
}

TEST(CavDrive, ChunkedReadsAddUpToTheModelledTime) {
    TakesTheModelledTime("timing = cav\n", [](TimedDrive& t) {
        double took = 0;
        for (std::uint32_t lba = 0; lba < 20 * 27; lba += 27) took += t.TimedRead(lba, 27);
        return std::vector<Step>{{took, vdrive::CavReadSeconds(0, 20 * 27, 48)}};
    });
}

TEST(CavDrive, AJumpAddsTheSeek) {
    TakesTheModelledTime("timing = cav\n", [](TimedDrive& t) {
        t.TimedRead(0, 27);
        std::vector<Step> steps;
        steps.push_back({t.TimedRead(kFarLba, 27),
                         0.080 + 0.0005 * (kFarLba - 27) / 1000 + vdrive::CavReadSeconds(kFarLba, 27, 48)});
        // Back to the centre, then on from where that read ended: no seek.
        steps.push_back(
            {t.TimedRead(0, 27), 0.080 + 0.0005 * (kFarLba + 27) / 1000 + vdrive::CavReadSeconds(0, 27, 48)});
        steps.push_back({t.TimedRead(27, 300), vdrive::CavReadSeconds(27, 300, 48)});
        return steps;
    });
}

TEST(CavDrive, SetCdSpeedChangesTheSpeed) {
    TakesTheModelledTime("timing = cav\n", [](TimedDrive& t) {
        std::vector<Step> steps;
        t.SetSpeed(1411);  // 8x
        steps.push_back({t.TimedRead(0, 27), vdrive::CavReadSeconds(0, 27, 8)});
        t.SetSpeed(0xFFFF);  // the fastest again
        steps.push_back({t.TimedRead(27, 300), vdrive::CavReadSeconds(27, 300, 48)});
        return steps;
    });
}

// Without SET CD SPEED the drive reads at its current speed of page 2Ah:
// the profile's `speed`, or else the fastest of `speeds`.
TEST(CavDrive, StartsAtTheProfileSpeedElseTheFastest) {
    TakesTheModelledTime("timing = cav\nspeeds = 32 16\nspeed = 16\n", [](TimedDrive& t) {
        return std::vector<Step>{{t.TimedRead(0, 108), vdrive::CavReadSeconds(0, 108, 16)}};
    });
    TakesTheModelledTime("timing = cav\nspeeds = 16 32 8\n", [](TimedDrive& t) {
        return std::vector<Step>{{t.TimedRead(0, 216), vdrive::CavReadSeconds(0, 216, 32)}};
    });
}

// A read stopped by a faulty sector has gone over it: the next read from the
// sector after it needs no seek.
TEST(CavDrive, AReadStoppedByAFaultCoversTheFaultySector) {
    TakesTheModelledTime("timing = cav\nread-error = 300 3/11/00 x1\n", [](TimedDrive& t) {
        std::vector<Step> steps;
        steps.push_back({t.TimedRead(0, 400, aspi::SS_ERR), vdrive::CavReadSeconds(0, 301, 48)});
        steps.push_back({t.TimedRead(301, 300), vdrive::CavReadSeconds(301, 300, 48)});
        return steps;
    });
}

TEST(CavDrive, RezeroPutsTheHeadHome) {
    TakesTheModelledTime("timing = cav\n", [](TimedDrive& t) {
        t.TimedRead(500, 27);
        EXPECT_EQ(t.Exec({0x01, 0, 0, 0, 0, 0}), aspi::SS_COMP);
        return std::vector<Step>{{t.TimedRead(0, 300), vdrive::CavReadSeconds(0, 300, 48)}};
    });
}

TEST(CavDrive, WithoutTimingReadsAreImmediate) {
    TimedDrive t("timing = none\n");
    // 1,000 sectors and a long seek would take about 0.9 s at 48x.
    EXPECT_LT(t.TimedRead(0, 1000) + t.TimedRead(kFarLba, 100), 0.25);
}

TEST(ReadTimingProfile, TakesCavAndNone) {
    vdrive::DriveProfile profile;
    std::string error;
    ASSERT_TRUE(vdrive::ParseDriveProfile("timing = cav\n", profile, error)) << error;
    EXPECT_EQ(profile.readTiming, vdrive::ReadTiming::Cav);
    ASSERT_TRUE(vdrive::ParseDriveProfile("timing = cav\ntiming = none # after all\n", profile, error)) << error;
    EXPECT_EQ(profile.readTiming, vdrive::ReadTiming::None);
    ASSERT_TRUE(vdrive::ParseDriveProfile("vendor = X\n", profile, error)) << error;
    EXPECT_EQ(profile.readTiming, vdrive::ReadTiming::None);
}

class BadTiming : public ::testing::TestWithParam<const char*> {};

TEST_P(BadTiming, IsRefusedWithItsLine) {
    vdrive::DriveProfile profile;
    std::string error;
    const std::string line = GetParam();
    EXPECT_FALSE(vdrive::ParseDriveProfile("vendor = X\n" + line + "\n", profile, error));
    EXPECT_EQ(error, "line 2: cannot use \"" + line + "\"");
    EXPECT_EQ(profile.readTiming, vdrive::ReadTiming::None);
}

INSTANTIATE_TEST_SUITE_P(Values, BadTiming,
                         ::testing::Values("timing = clv", "timing = CAV", "timing = cav 48",
                                           "timing =", "timing = cav\x01", "timing", "timing = 1"));

// Through the layer a refused value leaves a drive without a disc.
TEST(ReadTimingProfile, RefusedValueLeavesNoDisc) {
    ScratchDir dir;
    dir.Write("a.bin", std::string(std::size_t(10) * 2352, '\0'));
    dir.Write("T.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    dir.Write("T.drive", "timing = fast\n");
    vtest::Layer layer(dir.File("T.cue"));
    const vtest::Outcome o = layer.Exec({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(o.status, aspi::SS_ERR);
    EXPECT_EQ(o.key(), 2);
    EXPECT_EQ(o.asc(), 0x3A);
}

}  // namespace
