// The encoder configuration as the options and the loader leave it, and
// tracks fed through the MP3 sink the extraction loop calls, in process with
// the system's LAME: chunks as the drive delivers them, the output of each
// gathered in the run's one buffer and written into the track's file.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "lame/lame_enc.h"
#include "output/mp3_encoding.h"
#include "output/track_sink.h"
#include "platform/files.h"
#include "platform/written_files.h"
#include "session/options.h"
#include "session/settings.h"
#include "tests/mp3/mp3_reading.h"
#include "tests/support/scratch_files.h"

namespace {

// The settings a command line gives, with the encoder record completed as
// the loader completes it.
RipSettings SettingsOf(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "orvex");
    std::vector<char*> entries;
    for (std::string& a : arguments) entries.push_back(a.data());
    entries.push_back(nullptr);
    RipSettings s;
    EXPECT_EQ(ParseOptions(static_cast<int>(arguments.size()), entries.data(), s), OptionOutcome::GoOn);
    CompleteEncoderConfig(s.encoderConfig);
    return s;
}

// ---- dwMpegVersion -----------------------------------------------------------------

struct VersionCase {
    std::uint32_t bitrate;
    std::uint32_t version;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.bitrate << " kbps"; }

class MpegVersionRule : public testing::TestWithParam<VersionCase> {};

TEST_P(MpegVersionRule, BitratesOnlyMpeg2HasGiveMpeg2) {
    EXPECT_EQ(MpegVersionFor(GetParam().bitrate), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Rule, MpegVersionRule,
                         testing::Values(VersionCase{8, MPEG2}, VersionCase{16, MPEG2}, VersionCase{23, MPEG2},
                                         VersionCase{24, MPEG1}, VersionCase{128, MPEG1}, VersionCase{143, MPEG1},
                                         VersionCase{144, MPEG2}, VersionCase{145, MPEG1}, VersionCase{320, MPEG1}));

// From the option through the completion: the default bitrate counts too.
TEST(EncoderConfig, MpegVersionFromTheBitrateOption) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"/BR=16", MPEG2}, {"/BR=144", MPEG2}, {"/BR=128", MPEG1}, {"/BR=24", MPEG1}, {"/MP3", MPEG1}};
    for (const auto& [option, version] : cases)
        EXPECT_EQ(SettingsOf({"/MP3", option}).encoderConfig.format.LHV1.dwMpegVersion, version) << option;
}

// ---- Completion ------------------------------------------------------------------------

TEST(EncoderConfig, CompletionFillsWhatTheOptionsLeaveOpen) {
    const BE_CONFIG c = SettingsOf({"/MP3"}).encoderConfig;
    BE_CONFIG expected{};
    expected.dwConfig = BE_CONFIG_LAME;
    auto& e = expected.format.LHV1;
    e.dwStructVersion = 1;
    e.dwStructSize = 331;
    e.dwSampleRate = 44100;
    e.dwReSampleRate = 44100;
    e.nMode = BE_MP3_MODE_STEREO;
    e.dwBitrate = 128;
    e.dwMpegVersion = MPEG1;
    e.bOriginal = 1;
    // Every other field, the reserved bytes included, stays zero.
    EXPECT_EQ(std::memcmp(&c, &expected, sizeof c), 0);
}

TEST(EncoderConfig, OptionValuesSurviveTheCompletion) {
    const BE_CONFIG c = SettingsOf({"/PCEP", "/RS=22050", "/BR=16", "/MBR=64", "/VBR=7"}).encoderConfig;
    const auto& l = c.format.LHV1;
    EXPECT_EQ(l.dwReSampleRate, 22050u);
    EXPECT_EQ(l.nMode, BE_MP3_MODE_MONO);
    EXPECT_EQ(l.dwBitrate, 16u);
    EXPECT_EQ(l.dwMaxBitrate, 64u);
    EXPECT_EQ(l.dwMpegVersion, MPEG2);
    EXPECT_EQ(l.bEnableVBR, 1);
    EXPECT_EQ(l.bWriteVBRHeader, 1);
    EXPECT_EQ(l.nVBRQuality, 7);
    EXPECT_EQ(l.nPreset, 0);
    EXPECT_EQ(l.bOriginal, 1);
}

// ---- Streams through the track operations ------------------------------------------------

constexpr std::uint32_t kSectorBytes = 2352;
constexpr std::uint32_t kChunkSectors = 27;

class TrackStreams : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadLameLibrary(kLameLibraryName)) << LameLoaderText(); }
    void SetUp() override { ASSERT_TRUE(AllocateMp3Buffer()); }
    void TearDown() override { FreeMp3Buffer(); }
    std::string File() const { return folder_.File("track.mp3"); }

    // Feeds `sectors` sectors of full-scale noise (the most bits a frame
    // can want) in chunks of 27 through the MP3 sink, the way the
    // extraction loop does: the file created, the stream's output of each
    // chunk written into it, the flush and the VBR header when asked for.
    // Returns what failed, empty when nothing.
    // With antiPhase the right channel is the left one negated.
    std::string RipTrack(std::uint32_t sectors, bool antiPhase = false) {
        TrackEntry entry{};
        std::snprintf(entry.fileName, sizeof entry.fileName, "%s", File().c_str());
        entry.byteSize = sectors * kSectorBytes;
        int file = -1;
        TrackSinkState state{entry, settings, file};
        std::string failure = RipThroughSink(state, sectors, antiPhase);
        // A track that stopped leaves its file open for the session's cleanup.
        if (file >= 0) CloseWrittenFile(file);
        return failure;
    }

    std::string RipThroughSink(TrackSinkState& state, std::uint32_t sectors, bool antiPhase) {
        if (!mp3Sink.open(state)) return "open";
        std::mt19937 noise(7);
        std::vector<std::uint8_t> chunk(kChunkSectors * kSectorBytes);
        for (std::uint32_t left = sectors; left > 0;) {
            const std::uint32_t n = left < kChunkSectors ? left : kChunkSectors;
            for (std::uint32_t i = 0; i < n * kSectorBytes; i += 4) {
                // -32768 has no opposite in 16 bits.
                const auto left = static_cast<std::uint16_t>(noise() % 65535 - 32767);
                const auto right = antiPhase ? static_cast<std::uint16_t>(-static_cast<std::int16_t>(left))
                                             : static_cast<std::uint16_t>(noise());
                chunk[i] = static_cast<std::uint8_t>(left);
                chunk[i + 1] = static_cast<std::uint8_t>(left >> 8);
                chunk[i + 2] = static_cast<std::uint8_t>(right);
                chunk[i + 3] = static_cast<std::uint8_t>(right >> 8);
            }
            std::uint64_t before = 0, after = 0;
            if (!WrittenFileSize(state.file, before)) return "size";
            if (!mp3Sink.add(state, std::span<const std::uint8_t>(chunk.data(), n * kSectorBytes))) return "encode";
            if (!WrittenFileSize(state.file, after)) return "size";
            largestChunk_ = std::max<std::size_t>(largestChunk_, after - before);
            left -= n;
        }
        return mp3Sink.finish(state) ? "" : "finish";
    }

    testsupport::ScratchDir folder_;
    std::size_t largestChunk_ = 0;
};

struct StreamCase {
    const char* name;
    std::vector<std::string> options;
    int channels;
    int sampleRate;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamConfigurations : public TrackStreams, public testing::WithParamInterface<StreamCase> {};

// The extremes of frame size and calls per chunk. 100 sectors: three full
// chunks and one of 19, whose last call is shorter than the stream's count.
TEST_P(StreamConfigurations, EveryChunkFitsTheBufferAndEverySampleArrives) {
    const StreamCase& c = GetParam();
    settings = SettingsOf(c.options);
    // The LAME header (an Info frame on CBR streams) tells FFmpeg the
    // encoder's delay and padding, so the samples that come out can be counted.
    settings.encoderConfig.format.LHV1.bWriteVBRHeader = 1;
    // Whatever the stream reports, a chunk's calls get all the room they are promised.
    std::uint32_t samplesPerCall = 0, roomPerCall = 0;
    HBE_STREAM probe = 0;
    ASSERT_EQ(beInitStream(&settings.encoderConfig, &samplesPerCall, &roomPerCall, &probe), BE_ERR_SUCCESSFUL);
    beCloseStream(probe);
    EXPECT_LE(Mp3ChunkRoom(samplesPerCall, roomPerCall), kMp3BufferSize);

    constexpr std::uint32_t kSectors = 100;
    ASSERT_EQ(RipTrack(kSectors), "");
    EXPECT_LE(largestChunk_, kMp3BufferSize);
    const Decoded decoded = DecodeWithFfmpeg(File());
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.errors;
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.sampleRate, c.sampleRate);
    const Mp3Layout layout = ReadMp3Layout(ReadFileBytes(File()));
    EXPECT_TRUE(layout.tiled);
    EXPECT_FALSE(layout.tag.empty());
    // Every sample handed in comes out, no more, no fewer (at another rate,
    // as many as the resampler makes of them).
    const double expected = kSectors * 588.0 * c.sampleRate / 44100;
    EXPECT_NEAR(static_cast<double>(decoded.Frames()), expected, 1.0) << decoded.Frames();
}

INSTANTIATE_TEST_SUITE_P(Extremes, StreamConfigurations,
                         testing::Values(StreamCase{"Cbr320", {"/MP3", "/BR=320"}, 2, 44100},
                                         StreamCase{"Cbr320At48000", {"/MP3", "/BR=320", "/RS=48000"}, 2, 48000},
                                         StreamCase{"VbrBest", {"/VBR=0", "/MBR=320"}, 2, 44100},
                                         StreamCase{"MonoVbr", {"/PCEP", "/VBR=0", "/MBR=320"}, 1, 44100},
                                         StreamCase{"MonoAt8000", {"/PCEP", "/RS=8000", "/BR=64"}, 1, 8000},
                                         StreamCase{"StereoAt8000", {"/MP3", "/RS=8000", "/BR=64"}, 2, 8000}),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A mono stream takes the drive's 2-channel samples and mixes them: channels
// in opposite phase cancel out, and the track keeps its length. Read as
// one-channel samples, the same bytes would be loud noise of twice the length.
TEST_F(TrackStreams, MonoStreamMixesTheTwoInputChannels) {
    settings = SettingsOf({"/PCEP", "/VBR=2"});
    ASSERT_EQ(RipTrack(75, true), "");
    const Decoded decoded = DecodeWithFfmpeg(File());
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.errors;
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.Frames(), 75u * 588u);
    int loudest = 0;
    for (std::int16_t sample : decoded.pcm) loudest = std::max(loudest, std::abs(int{sample}));
    EXPECT_LE(loudest, 16);
}

TEST_F(TrackStreams, RefusedSettingOpensNoStream) {
    settings = SettingsOf({"/MP3", "/RS=44000"});
    EXPECT_EQ(RipTrack(27), "open");
}

}  // namespace
