// What an abort inside a track leaves in each flavour, whether the output
// thread wrote the chunks or the reading thread did (the test build of the
// program whose thread never starts): every chunk handed over is in the
// file, and the file says how much it holds, as a finished one does: a WAV
// header with the sizes of the audio there, an APE file whose records and
// seek table FFmpeg decodes to exactly that audio, an MP3 file flushed with
// a VBR header that counts its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ape_rip/ape_rip_support.h"
#include "tests/mp3/mp3_reading.h"
#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::Bytes;
using vrip::DiscFixture;

enum class Flavour : std::uint8_t { Wav, Mp3, Ape };

struct AbortCase {
    const char* name;
    Flavour flavour;
    bool outputThread;  // false: the test build whose output thread never starts
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kTrackSectors = 600;  // of the slow audio track
constexpr std::uint32_t kChunkSectors = 27;

std::vector<std::string> Arguments(Flavour flavour) {
    switch (flavour) {
    case Flavour::Wav: return {"/1", "/NAME=Game"};
    case Flavour::Mp3: return {"/1", "/NAME=Game", "/MP3", "/VBR=4"};
    case Flavour::Ape: return {"/1", "/NAME=Game", "/APE"};
    }
    return {};
}

const char* FileName(Flavour flavour) {
    switch (flavour) {
    case Flavour::Wav: return "01 Game.wav";
    case Flavour::Mp3: return "01 Game.mp3";
    case Flavour::Ape: return "01 Game.ape";
    }
    return "";
}

class AbortedTrackFile : public testing::TestWithParam<AbortCase> {};

TEST_P(AbortedTrackFile, HoldsTheChunksHandedOverAndSaysSo) {
    const AbortCase& c = GetParam();
    DiscFixture f(rip::SlowAudioTrack());
    ASSERT_EQ(f.error, "");
    const std::string refused = f.dir.File("refused-starts");
    const vrip::OrvexPaths program{c.outputThread ? ORVEX_BIN : ORVEX_SINGLE_THREAD_BIN, ORVEX_LIB_DIR};
    const vrip::SignalledRun aborted =
        rip::AbortAtFirstProgress(program, f, Arguments(c.flavour), {"ORVEX_TEST_REFUSED_STARTS=" + refused});
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_FALSE(aborted.endedBySignal);
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(vrip::PathExists(refused), !c.outputThread);
    const std::size_t ripping = aborted.run.output.find("Ripping: Audio Track 01");
    ASSERT_NE(ripping, std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Error", ripping), std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Overall Progress"), std::string::npos) << aborted.run.output;

    const long stoppedAt = rip::AbortedAtLba(vrip::ReadFileText(f.ImageFile("Game", "Game.log")));
    ASSERT_GT(stoppedAt, 0);
    ASSERT_LT(stoppedAt, long(kTrackSectors));
    ASSERT_EQ(stoppedAt % kChunkSectors, 0);
    const auto sectors = std::uint32_t(stoppedAt);
    const Bytes audio = vrip::ExpectedSectors(f.disc, 0, sectors, vrip::SectorForm::Audio);
    const std::string path = f.ImageFile("Game", FileName(c.flavour));

    switch (c.flavour) {
    case Flavour::Wav: {
        EXPECT_TRUE(vrip::ReadFileBytes(path) == rip::Concat(testsupport::WavHeader(sectors * 2352), audio));
        break;
    }
    case Flavour::Ape: {
        const aperip::ApeFields fields = aperip::ReadApeFields(vrip::ReadFileBytes(path));
        ASSERT_TRUE(fields.valid);
        EXPECT_GT(fields.totalFrames, 0u);
        Bytes pcm;
        std::string log;
        ASSERT_TRUE(aperip::Decode(path, pcm, log)) << log;
        EXPECT_EQ(pcm.size(), audio.size());
        EXPECT_TRUE(pcm == audio);
        break;
    }
    case Flavour::Mp3: {
        const Mp3Layout layout = ReadMp3Layout(vrip::ReadFileBytes(path));
        EXPECT_TRUE(layout.tiled);
        EXPECT_EQ(layout.tag, "Xing");
        // The header counts the audio frames that follow it.
        EXPECT_EQ(layout.tagFrames + 1, layout.frames.size());
        const Decoded decoded = DecodeWithFfmpeg(path);
        ASSERT_EQ(decoded.exitStatus, 0) << decoded.errors;
        EXPECT_LT(std::fabs(decoded.Seconds() - sectors / 75.0), 0.1) << decoded.Seconds() << " s, " << sectors;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Rip, AbortedTrackFile,
                         testing::Values(AbortCase{"WavOutputThread", Flavour::Wav, true},
                                         AbortCase{"WavReadingThread", Flavour::Wav, false},
                                         AbortCase{"Mp3OutputThread", Flavour::Mp3, true},
                                         AbortCase{"Mp3ReadingThread", Flavour::Mp3, false},
                                         AbortCase{"ApeOutputThread", Flavour::Ape, true},
                                         AbortCase{"ApeReadingThread", Flavour::Ape, false}),
                         [](const testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

// An abort that comes while a track's last chunk is read: the chunk is the
// track's end, so the track is finished whole (its file, its hashes, the
// log's "Complete") and the rip stops after it, as after any abort.
struct LastChunkCase {
    const char* name;
    vrip::TrackKind kind;
    bool outputThread;
};
void PrintTo(const LastChunkCase& c, std::ostream* os) { *os << c.name; }

class AbortInTheLastChunk : public testing::TestWithParam<LastChunkCase> {};

TEST_P(AbortInTheLastChunk, FinishesTheTrackAndStopsAfterIt) {
    const LastChunkCase& c = GetParam();
    // Two chunks; the second takes 2 s, so the request sent at the first
    // progress line arrives while it is read.
    DiscFixture f(rip::OneTrack(c.kind, 40, "slow = 27-39 2000\n"));
    ASSERT_EQ(f.error, "");
    const vrip::OrvexPaths program{c.outputThread ? ORVEX_BIN : ORVEX_SINGLE_THREAD_BIN, ORVEX_LIB_DIR};
    const vrip::SignalledRun aborted = rip::AbortAtFirstProgress(program, f, {"/1", "/NAME=Game"});
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_FALSE(aborted.endedBySignal);
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Overall Progress"), std::string::npos) << aborted.run.output;
    const bool audio = c.kind == vrip::TrackKind::Audio;
    const std::string name = audio ? "01 Game.wav" : "01 Game.iso";
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", name)) == rip::RippedTrackFile(f.disc, 0));
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(log.find("  Complete            : Yes\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Result              : Rip aborted after track 01: Aborted at the user's request\r\n"),
              std::string::npos)
        << log;
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Rip, AbortInTheLastChunk,
                         testing::Values(LastChunkCase{"DataOutputThread", vrip::TrackKind::Mode1, true},
                                         LastChunkCase{"DataReadingThread", vrip::TrackKind::Mode1, false},
                                         LastChunkCase{"AudioOutputThread", vrip::TrackKind::Audio, true}),
                         [](const testing::TestParamInfo<LastChunkCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
