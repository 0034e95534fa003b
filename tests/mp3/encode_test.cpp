// Every file the adapter writes is read back by FFmpeg and by its frame
// headers: channels, rate, bitrate, Xing/Info header and duration must be
// what the configuration asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "lame/lame_enc.h"
#include "tests/mp3/encode_support.h"
#include "tests/mp3/mp3_reading.h"

namespace {

enum class Input { Music, Tone };

struct EncodeCase {
    const char* name;
    Input input;
    void (*adjust)(BE_CONFIG&);
    int channels;
    int sampleRate;
    int mpegVersion;  // 10, 20, 25 as Mp3Frame has it
    int channelMode;  // of every frame header
    int cbrKbps;      // every audio frame at this rate; 0: VBR, the rates vary; -1: unchecked
    int minKbps;      // VBR bounds of the audio frames; 0: unchecked
    int maxKbps;
    const char* tag;  // "Xing", "Info", or "" for none
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

void AsIs(BE_CONFIG&) {}

const EncodeCase kCases[] = {
    {"Defaults", Input::Music, AsIs, 2, 44100, 10, 0, 128, 0, 0, ""},
    {"Bitrate320", Input::Music, [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 320; }, 2, 44100, 10, 0, 320, 0, 0, ""},
    {"Bitrate32", Input::Music, [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 32; }, 2, 44100, 10, 0, 32, 0, 0, ""},
    // Not in LAME's table: LAME takes the nearest bitrate it has.
    {"Bitrate129TakenAs128", Input::Tone, [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 129; }, 2, 44100, 10, 0, 128, 0,
     0, ""},
    {"Bitrate1000TakenAs320", Input::Tone, [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 1000; }, 2, 44100, 10, 0, 320,
     0, 0, ""},
    {"Resample22050", Input::Music, [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 22050; }, 2, 22050, 20, 0, 128, 0,
     0, ""},
    // At 8000 Hz the encoder's delay and padding alone pass 0.1 s; the Info
    // header tells the decoder to drop them.
    {"Resample8000At32", Input::Tone,
     [](BE_CONFIG& c) {
         c.format.LHV1.dwReSampleRate = 8000;
         c.format.LHV1.dwBitrate = 32;
         c.format.LHV1.bWriteVBRHeader = 1;
     },
     2, 8000, 25, 0, 32, 0, 0, "Info"},
    {"Resample48000", Input::Tone, [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 48000; }, 2, 48000, 10, 0, 128, 0,
     0, ""},
    {"JointStereo", Input::Tone, [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_JSTEREO; }, 2, 44100, 10, 1, 128,
     0, 0, ""},
    {"VbrQuality4", Input::Music,
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.bWriteVBRHeader = 1;
         c.format.LHV1.nVBRQuality = 4;
     },
     2, 44100, 10, 0, 0, 128, 320, "Xing"},
    {"MaxBitrate256", Input::Music,
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.bWriteVBRHeader = 1;
         c.format.LHV1.dwMaxBitrate = 256;
     },
     2, 44100, 10, 0, 0, 128, 256, "Xing"},
    {"CbrWithHeader", Input::Music, [](BE_CONFIG& c) { c.format.LHV1.bWriteVBRHeader = 1; }, 2, 44100, 10, 0, 128, 0, 0,
     "Info"},
    {"MonoFromStereoInput", Input::Music, [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_MONO; }, 1, 44100, 10, 3,
     128, 0, 0, ""},
    {"MonoVbr", Input::Music,
     [](BE_CONFIG& c) {
         c.format.LHV1.nMode = BE_MP3_MODE_MONO;
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.bWriteVBRHeader = 1;
         c.format.LHV1.nVBRQuality = 2;
     },
     1, 44100, 10, 3, 0, 0, 0, "Xing"},
    // A mono preset makes the output mono whatever nMode says.
    {"PresetPhone", Input::Tone, [](BE_CONFIG& c) { c.format.LHV1.nPreset = LQP_PHONE; }, 1, 44100, 10, 3, -1, 0, 0,
     ""},
    {"PresetCbr192", Input::Tone,
     [](BE_CONFIG& c) {
         c.format.LHV1.nPreset = LQP_CBR;
         c.format.LHV1.dwBitrate = 192;
     },
     2, 44100, 10, 1, 192, 0, 0, ""},
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {
protected:
    void SetUp() override { ASSERT_TRUE(LoadLameLibrary(kLameLibraryName)) << LameLoaderText(); }
};

TEST_P(EncodeTest, DecodesAsConfigured) {
    const EncodeCase& c = GetParam();
    const std::vector<std::int16_t> tone = StereoTone(3.0, 12000, 440, 9000, 660);
    const std::vector<std::int16_t>& pcm = c.input == Input::Music ? MusicExcerpt() : tone;
    ASSERT_FALSE(pcm.empty()) << "music excerpt not readable";
    ScratchDir dir;
    const std::string path = dir.File("track.mp3");
    BE_CONFIG config = ProgramDefaults();
    c.adjust(config);

    const Encoded run = EncodeFile(config, pcm, path);
    ASSERT_EQ(run.failure, "");
    // A chunk's real output stays far below the room the run's buffer promises.
    EXPECT_LE(run.largestChunkOutput, 65536u);

    const Decoded decoded = DecodeWithFfmpeg(path);
    ASSERT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.sampleRate, c.sampleRate);
    const double inputSeconds = static_cast<double>(pcm.size() / 2) / 44100;
    EXPECT_NEAR(decoded.Seconds(), inputSeconds, 0.1);

    const std::vector<unsigned char> file = ReadFileBytes(path);
    const Mp3Layout layout = ReadMp3Layout(file);
    ASSERT_TRUE(layout.tiled) << "the file is not a clean run of MPEG audio frames";
    EXPECT_EQ(layout.tag, c.tag);
    std::set<int> rates;
    const std::size_t firstAudio = layout.tag.empty() ? 0 : 1;
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        const Mp3Frame& frame = layout.frames[i];
        EXPECT_EQ(frame.version, c.mpegVersion) << "frame " << i;
        EXPECT_EQ(frame.sampleRate, c.sampleRate) << "frame " << i;
        EXPECT_EQ(frame.channelMode, c.channelMode) << "frame " << i;
        if (i >= firstAudio) rates.insert(frame.bitrateKbps);
    }
    if (c.cbrKbps > 0) {
        EXPECT_EQ(rates, std::set<int>{c.cbrKbps});
    } else if (c.cbrKbps == 0) {
        EXPECT_GT(rates.size(), 1u) << "a VBR stream at one bitrate";
    }
    if (c.minKbps > 0) {
        EXPECT_GE(*rates.begin(), c.minKbps);
        EXPECT_LE(*rates.rbegin(), c.maxKbps);
    }
    if (!layout.tag.empty()) {
        // The header describes this very file: its frames and its bytes.
        EXPECT_EQ(layout.tagBytes, file.size());
        EXPECT_EQ(layout.tagFrames + 1, layout.frames.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Mp3, EncodeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
