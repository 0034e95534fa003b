// Sound in the gaps the plan cuts, end to end: a disc whose audio track
// after its data track has music in its 2-second pregap (LBA 1025-1174)
// keeps it in that track's file in the flavours of one file per track, and
// HUGO-X and PCEP keep their files and say so; the end of an audio track that
// an assumed gap would cut stays in it; every image written rips again to
// the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ape_rip/ape_rip_support.h"
#include "tests/mp3/mp3_reading.h"
#include "tests/rip_e2e/rip_support.h"
#include "tests/support/redump_image.h"

namespace {

using redump::Bytes;
using rip::RedumpFixture;
using vrip::ReadFileBytes;
using vrip::ReadFileText;

constexpr std::size_t kWavHeader = 44;

Bytes WithoutWavHeader(const Bytes& file) {
    return file.size() < kWavHeader ? Bytes{} : Bytes(file.begin() + kWavHeader, file.end());
}

// Audio 0-599, Mode 1 data from 825 (its 3-second pregap data of its own),
// audio from 1175 after a 2-second pregap of music.
redump::Disc MusicInThePregap() {
    redump::Disc d;
    d.tracks = {{redump::Kind::Audio, 0, 600}, {redump::Kind::Mode1, 225, 200}, {redump::Kind::Audio, 150, 300}};
    return d;
}

enum class Audio : std::uint8_t { Wav, Ape, Mp3 };

struct FlavourCase {
    const char* name;
    std::vector<std::string> options;
    const char* trackFile;  // track 3's
    Audio audio;
    bool keeps;  // the flavour's files are one per track: the pregap's music stays
    bool sheet;  // it writes the cue sheet of one file per track
};
void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }

class PregapMusic : public testing::TestWithParam<FlavourCase> {};

TEST_P(PregapMusic, StaysInTheTrackOrIsNamed) {
    const FlavourCase& c = GetParam();
    RedumpFixture f(MusicInThePregap());
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.image.index0[2], 1025u);
    std::vector<std::string> arguments = {"/1", "/NAME=Game"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = f.Rip(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::uint32_t first = c.keeps ? 1025 : 1175;
    const std::uint32_t sectors = c.keeps ? 450 : 300;
    const Bytes audio = redump::Sectors(f.image, first, sectors);
    const std::string path = f.File(c.trackFile);
    switch (c.audio) {
    case Audio::Wav: EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(path)) == audio); break;
    case Audio::Ape: {
        Bytes pcm;
        std::string log;
        ASSERT_TRUE(aperip::Decode(path, pcm, log)) << log;
        EXPECT_TRUE(pcm == audio) << pcm.size();
        break;
    }
    case Audio::Mp3: {
        const Decoded decoded = DecodeWithFfmpeg(path);
        ASSERT_EQ(decoded.exitStatus, 0) << decoded.errors;
        EXPECT_LT(std::fabs(decoded.Seconds() - sectors / 75.0), 0.1) << decoded.Seconds() << " s";
        break;
    }
    }
    const std::string kept = "Notice: Track 03's pregap holds audio; it is kept in its file (INDEX 00)\r\n";
    const std::string leftOut =
        "Notice: Track 03's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n";
    EXPECT_EQ(vrip::Count(run.output, kept), c.keeps ? 1u : 0u) << run.output;
    EXPECT_EQ(vrip::Count(run.output, leftOut), c.keeps ? 0u : 1u) << run.output;
    // The data track's pregap holds data of its own: no ISO keeps it.
    EXPECT_NE(run.output.find("Notice: Track 02's pregap holds data; it is not in this flavour's files; /BIN keeps "
                              "it\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(c.keeps ? "Sector Range: 001025 to 001474 (450 Sectors)\r\n"
                                      : "Sector Range: 001175 to 001474 (300 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    if (c.sheet) {
        const std::string sheet = ReadFileText(f.File("Game.cue"));
        EXPECT_NE(sheet.find("  TRACK 03 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"),
                  std::string::npos)
            << sheet;
        EXPECT_EQ(vrip::Count(sheet, "PREGAP"), 1u) << sheet;
    }
    const std::string log = ReadFileText(f.File("Game.log"));
    EXPECT_NE(log.find(c.keeps ? "  LBA                 : 001025 to 001474\r\n"
                               : "  LBA                 : 001175 to 001474\r\n"),
              std::string::npos)
        << log;
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Rip, PregapMusic,
                         testing::Values(FlavourCase{"Plain", {}, "03 Game.wav", Audio::Wav, true, true},
                                         FlavourCase{"Ape", {"/APE"}, "03 Game.ape", Audio::Ape, true, true},
                                         FlavourCase{"Mp3", {"/MP3"}, "03 Game.mp3", Audio::Mp3, true, false},
                                         FlavourCase{"Hugox", {"/HUGOX"}, "Game-03.mp3", Audio::Mp3, false, false},
                                         FlavourCase{"Pcep", {"/PCEP"}, "03.mp3", Audio::Mp3, false, false}),
                         [](const testing::TestParamInfo<FlavourCase>& info) { return std::string(info.param.name); });

// The image an earlier rip wrote, served by the virtual drive (of the drive
// profile given, the same drive as the first rip's) and ripped again: the
// same files, the cue sheet included.
void ExpectTheImageRipsAgain(const RedumpFixture& f, const std::vector<std::string>& names,
                             const std::string& profile = "") {
    vrip::VirtualDisc ripped;
    ripped.folder = f.ripDir + "/Game";
    ripped.cuePath = ripped.folder + "/Game.cue";
    if (!profile.empty()) testsupport::WriteFileText(ripped.folder + "/Game.drive", profile);
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.workDir = f.dir.File("again");
    ASSERT_EQ(mkdir(call.workDir.c_str(), 0755), 0);
    const ProgramRun again = vrip::RunOrvex(ripped, call);
    ASSERT_EQ(again.exitStatus, 0) << again.output;
    for (const std::string& name : names)
        EXPECT_TRUE(ReadFileBytes(f.File(name)) == ReadFileBytes(call.workDir + "/Game/" + name)) << name;
}

TEST(PregapMusic, ThePlainImageRipsAgainToTheSameFiles) {
    RedumpFixture f(MusicInThePregap());
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.Rip({"/1", "/NAME=Game"}).exitStatus, 0);
    ExpectTheImageRipsAgain(f, {"01 Game.wav", "02 Game.iso", "03 Game.wav", "Game.cue"});
}

// A drive without sub-channel data: the assumed gaps cut 225 sectors before
// the data track (which has none: the end of track 1's music) and 150 before
// the audio after it (whose real gap of 75 sectors of music follows 75
// sectors of the data track). The music stays with its tracks, the data
// track's sectors left out are declared as its POSTGAP, and the image rips
// again to the same files.
TEST(AssumedGaps, MusicTheyWouldCutStaysWithItsTrack) {
    redump::Disc disc;
    disc.tracks = {{redump::Kind::Audio, 0, 600}, {redump::Kind::Mode1, 0, 300}, {redump::Kind::Audio, 75, 300}};
    disc.driveProfile = "capabilities = 0x03\nformatted-q = no\n";
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Notice: This drive cannot read sub-channel data; gaps are assumed\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Notice: Track 02's pregap holds audio; it is kept at the end of track 01's file\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Notice: Track 03's pregap holds audio; it is kept in its file (INDEX 00)\r\n"),
              std::string::npos)
        << run.output;
    // The 75 sectors of data the 2-second cut takes are the data track's own.
    EXPECT_NE(run.output.find("Notice: Track 03's pregap holds data; it is not in this flavour's files; /BIN keeps "
                              "it\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(f.File("01 Game.wav"))) == redump::Sectors(f.image, 0, 600));
    EXPECT_TRUE(ReadFileBytes(f.File("02 Game.iso")) == redump::UserData(f.image, 600, 225));
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(f.File("03 Game.wav"))) == redump::Sectors(f.image, 900, 375));
    EXPECT_EQ(ReadFileText(f.File("Game.cue")),
              "FILE \"01 Game.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "FILE \"02 Game.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
              "    POSTGAP 00:01:00\r\n"
              "FILE \"03 Game.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:01:00\r\n");
    ExpectTheImageRipsAgain(f, {"01 Game.wav", "02 Game.iso", "03 Game.wav", "Game.cue"}, disc.driveProfile);
}

}  // namespace
