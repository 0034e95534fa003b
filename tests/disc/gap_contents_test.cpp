// What the gaps the plan cuts hold, against a drive whose sectors are made
// up per LBA: which sectors count as sound, silence or data, how much of a
// cut stays with the audio track beside it, and the plan and the notices a
// disc's cuts give.
#include "disc/gap_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aspi/cd.h"
#include "disc/track_plan.h"
#include "disc_test_support.h"
#include "scsi/transport.h"

namespace {

using Frame = std::array<std::uint8_t, cd::kRawSectorSize>;

constexpr std::array<std::uint8_t, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

Frame DataFrame(std::uint8_t mode, std::uint8_t submode = 0) {
    Frame f{};
    std::copy(kSync.begin(), kSync.end(), f.begin());
    f[12] = 0x00;
    f[13] = 0x02;
    f[14] = 0x00;
    f[15] = mode;
    f[18] = f[22] = submode;
    return f;
}

Frame WithByte(Frame f, std::size_t at, std::uint8_t value) {
    f[at] = value;
    return f;
}

struct FrameCase {
    const char* name;
    Frame frame;
    CutSector kind;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameKinds : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameKinds, AreTold) { EXPECT_EQ(KindOfFrame(GetParam().frame.data()), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Cuts, FrameKinds,
    testing::Values(FrameCase{"DigitalSilence", Frame{}, CutSector::Silence},
                    FrameCase{"OneSampleByteAtTheEnd", WithByte(Frame{}, 2351, 1), CutSector::Sound},
                    FrameCase{"OneSampleByteAtTheStart", WithByte(Frame{}, 0, 0x80), CutSector::Sound},
                    FrameCase{"Mode1Blank", DataFrame(1), CutSector::BlankData},
                    // The EDC and ECC of a blank sector are not user data.
                    FrameCase{"Mode1BlankWithItsEdc", WithByte(DataFrame(1), 2064, 0x5A), CutSector::BlankData},
                    FrameCase{"Mode1FirstUserByte", WithByte(DataFrame(1), 16, 1), CutSector::Data},
                    FrameCase{"Mode1LastUserByte", WithByte(DataFrame(1), 2063, 1), CutSector::Data},
                    FrameCase{"Mode2Form1Blank", WithByte(DataFrame(2), 2072, 0x33), CutSector::BlankData},
                    FrameCase{"Mode2Form1UserByte", WithByte(DataFrame(2), 2071, 1), CutSector::Data},
                    FrameCase{"Mode2Form2UserByte", WithByte(DataFrame(2, 0x20), 2300, 1), CutSector::Data},
                    FrameCase{"Mode0Blank", DataFrame(0), CutSector::BlankData},
                    FrameCase{"Mode0WithBytes", WithByte(DataFrame(0), 2351, 1), CutSector::Data},
                    // Samples that happen to start like a sync pattern are data, as a drive takes them.
                    FrameCase{"SoundStartingWithTheSyncPattern", WithByte(DataFrame(0x41), 100, 7), CutSector::Data}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

struct KeptCase {
    const char* name;
    std::vector<CutSector> kinds;
    std::uint32_t fromStart;
    std::uint32_t fromEnd;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptSound : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptSound, IsTheRunOfAudioBesideTheTrack) {
    const KeptCase& c = GetParam();
    const auto n = static_cast<std::uint32_t>(c.kinds.size());
    EXPECT_EQ(SoundFromStart(c.kinds.data(), n), c.fromStart);
    EXPECT_EQ(SoundFromEnd(c.kinds.data(), n), c.fromEnd);
}

constexpr CutSector S = CutSector::Sound;
constexpr CutSector Z = CutSector::Silence;
constexpr CutSector D = CutSector::Data;
constexpr CutSector B = CutSector::BlankData;
constexpr CutSector U = CutSector::Unreadable;

INSTANTIATE_TEST_SUITE_P(
    Cuts, KeptSound,
    testing::Values(KeptCase{"Empty", {}, 0, 0}, KeptCase{"AllSilence", {Z, Z, Z}, 0, 0},
                    KeptCase{"AllSound", {S, S, S}, 3, 3}, KeptCase{"BlankData", {B, B}, 0, 0},
                    // The silence after the last sound goes with the gap; from the end the whole run stays.
                    KeptCase{"SoundThenSilence", {S, Z, S, Z, Z}, 3, 5}, KeptCase{"SilenceThenSound", {Z, Z, S}, 3, 3},
                    KeptCase{"SoundThenData", {S, S, B, B}, 2, 0}, KeptCase{"DataThenSound", {B, D, Z, S}, 0, 2},
                    KeptCase{"SoundBeyondData", {S, B, S}, 1, 1}, KeptCase{"UnreadableEndsTheRun", {S, U, S, S}, 1, 2}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A disc of audio (0-599), Mode 1 data (INDEX 01 at 825) and audio (INDEX 01
// at 1175), lead-out 1475, planned with the standard gaps: cuts 600-824 and
// 1025-1174. What each sector holds is the test's to choose.
struct CutDisc {
    std::function<CutSector(std::uint32_t)> holds;
    std::vector<std::uint32_t> failing = {};  // LBAs whose every read fails (medium error)
};

std::uint8_t Serve(CutDisc& d, std::uint32_t lba, std::uint8_t* frame) {
    if (std::find(d.failing.begin(), d.failing.end(), lba) != d.failing.end()) {
        senseInfo = SenseInfo{cd::kSenseMediumError, 0x11, 0x00};
        return 4;
    }
    Frame f{};
    switch (d.holds(lba)) {
    case CutSector::Silence: break;
    case CutSector::Sound: f = WithByte(Frame{}, 9, 1); break;
    case CutSector::BlankData: f = DataFrame(1); break;
    case CutSector::Data: f = WithByte(DataFrame(1), 100, 0x42); break;
    case CutSector::Unreadable: senseInfo = SenseInfo{cd::kSenseMediumError, 0x11, 0x00}; return 4;
    }
    std::memcpy(frame, f.data(), f.size());
    return 1;
}

struct Looked {
    bool result = false;
    std::vector<TrackEntry> plan;
    std::string console;
    std::size_t rawReads = 0;
};

Looked LookAt(CutDisc& d, bool keepSound) {
    RecordedDrive drive;
    drive.rawSector = [&d](std::uint32_t lba, std::uint8_t* frame) { return Serve(d, lba, frame); };
    DriveBinding binding(drive);
    TocBuffer toc = ConvertedToc(1, {{0, false}, {825, true}, {1175, false}}, 1475);
    toc.descriptors[1].modeCode = kModeMode1;
    Looked out;
    out.plan.assign(3, TrackEntry{});
    DiscInfo disc{};
    FillDiscSummary(toc, disc);
    disc.plan = out.plan.data();
    AssumeGaps(toc, FullTocBuffer{}, disc.gaps);
    EXPECT_TRUE(BuildTrackPlan(toc, FullTocBuffer{}, disc));
    StdoutCapture capture;
    out.result = LookIntoCuts(disc, keepSound);
    out.console = capture.Finish();
    out.rawReads = drive.commands.size();
    return out;
}

void ExpectExtent(const TrackEntry& e, std::uint32_t first, std::uint32_t count, std::uint32_t pregapInFile) {
    EXPECT_EQ(e.firstSector, first) << "track " << int(e.trackNumber);
    EXPECT_EQ(e.sectorCount, count) << "track " << int(e.trackNumber);
    EXPECT_EQ(e.lastSector, first + count - 1) << "track " << int(e.trackNumber);
    EXPECT_EQ(e.byteSize, count * (e.modeCode == kModeAudio ? 2352u : 2048u)) << "track " << int(e.trackNumber);
    EXPECT_EQ(e.pregapInFile, pregapInFile) << "track " << int(e.trackNumber);
}

// Standard discs: blank data before the data track, silence before the audio after it.
TEST(LookIntoCuts, SilenceAndBlankDataLeaveThePlanAsItWas) {
    CutDisc d{[](std::uint32_t lba) { return lba >= 600 && lba < 825 ? CutSector::BlankData : CutSector::Silence; }};
    const Looked l = LookAt(d, true);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[0], 0, 600, 0);
    ExpectExtent(l.plan[1], 825, 200, 0);
    ExpectExtent(l.plan[2], 1175, 300, 0);
    EXPECT_EQ(l.console, "");
    // Both cuts, 27 sectors a read: 225 in 9 reads, 150 in 6.
    EXPECT_EQ(l.rawReads, 15u);
}

// The assumed 3-second cut takes the end of the music of track 1 (to 674,
// then silence) and the 2-second cut holds the whole of track 3's music.
TEST(LookIntoCuts, SoundStaysWithItsAudioTrack) {
    CutDisc d{[](std::uint32_t lba) {
        if (lba < 675 || lba >= 1025) return CutSector::Sound;
        return lba < 750 ? CutSector::Silence : CutSector::BlankData;
    }};
    const Looked l = LookAt(d, true);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[0], 0, 675, 0);
    ExpectExtent(l.plan[1], 825, 200, 0);
    ExpectExtent(l.plan[2], 1025, 450, 150);
    EXPECT_EQ(std::string(l.plan[0].sectorCountText), "675");
    EXPECT_EQ(std::string(l.plan[2].byteSizeText), "1,058,400");
    EXPECT_EQ(l.console,
              "Notice: Track 02's pregap holds audio; it is kept at the end of track 01's file\r\n"
              "Notice: Track 03's pregap holds audio; it is kept in its file (INDEX 00)\r\n");
}

// A drive's read offset carries up to 5 sectors of the neighbours' samples
// into a cut's ends: sound that reaches no farther is not the gap's. One
// sector more is.
TEST(LookIntoCuts, SoundOnlyWhereAReadOffsetReachesIsTheNeighbours) {
    CutDisc edges{[](std::uint32_t lba) {
        const bool nearEnds = (lba >= 600 && lba < 605) || (lba >= 820 && lba < 825) || (lba >= 1025 && lba < 1030) ||
                              (lba >= 1170 && lba < 1175);
        if (lba < 600 || lba >= 1175 || nearEnds) return CutSector::Sound;
        return lba < 825 ? CutSector::BlankData : CutSector::Silence;
    }};
    const Looked l = LookAt(edges, true);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[0], 0, 600, 0);
    ExpectExtent(l.plan[2], 1175, 300, 0);
    EXPECT_EQ(l.console, "");
    CutDisc beyond{[](std::uint32_t lba) {
        if (lba < 606 || lba >= 1175 || (lba >= 1025 && lba < 1031)) return CutSector::Sound;
        return lba < 825 ? CutSector::BlankData : CutSector::Silence;
    }};
    const Looked b = LookAt(beyond, true);
    ASSERT_TRUE(b.result);
    ExpectExtent(b.plan[0], 0, 606, 0);
    ExpectExtent(b.plan[2], 1025, 450, 150);
}

// HUGO-X and PCEP keep their layouts: the plan stays, the notices say what is left out.
TEST(LookIntoCuts, WithoutKeepingTheNoticesSayWhatIsLeftOut) {
    CutDisc d{[](std::uint32_t lba) { return lba < 700 || lba >= 1100 ? CutSector::Sound : CutSector::Data; }};
    const Looked l = LookAt(d, false);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[0], 0, 600, 0);
    ExpectExtent(l.plan[2], 1175, 300, 0);
    EXPECT_EQ(l.console,
              "Notice: Track 02's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n"
              "Notice: Track 02's pregap holds data; it is not in this flavour's files; /BIN keeps it\r\n"
              "Notice: Track 03's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n"
              "Notice: Track 03's pregap holds data; it is not in this flavour's files; /BIN keeps it\r\n");
}

// A cut that mixes: data after the audio track's end, sound again beyond it;
// only the sound next to the track stays, the rest is named.
TEST(LookIntoCuts, SoundBeyondDataIsNamed) {
    CutDisc d{[](std::uint32_t lba) {
        if (lba < 610) return CutSector::Sound;
        if (lba < 700) return CutSector::BlankData;
        if (lba < 710) return CutSector::Sound;
        return lba < 1100 ? CutSector::BlankData : CutSector::Silence;
    }};
    const Looked l = LookAt(d, true);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[0], 0, 610, 0);
    ExpectExtent(l.plan[2], 1175, 300, 0);
    EXPECT_EQ(l.console,
              "Notice: Track 02's pregap holds audio; it is kept at the end of track 01's file\r\n"
              "Notice: Track 02's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n");
}

// A read that fails is taken sector by sector; the sectors that stay
// unreadable end the run of sound kept and are named.
TEST(LookIntoCuts, UnreadableSectorsAreNamedAndNotKept) {
    CutDisc d{[](std::uint32_t lba) { return lba >= 1025 ? CutSector::Sound : CutSector::BlankData; }, {1100, 1101}};
    const Looked l = LookAt(d, true);
    ASSERT_TRUE(l.result);
    ExpectExtent(l.plan[2], 1102, 373, 73);
    EXPECT_EQ(l.console,
              "Notice: Track 03's pregap holds audio; it is kept in its file (INDEX 00)\r\n"
              "Notice: Track 03's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n"
              "Notice: Track 03's pregap could not be read whole (2 sectors); what they hold is not known\r\n");
}

}  // namespace
