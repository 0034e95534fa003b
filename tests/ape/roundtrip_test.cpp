// Every level, on the signals and lengths that matter, compressed through the
// library's entry points and decoded by FFmpeg with CRC checks fatal: the PCM
// must come back exactly, the records must describe what was written and the
// descriptor's MD5 must match an independent computation (md5sum).
#include <gtest/gtest.h>

#include <string>

#include "tests/ape/ape_test_support.h"
#include "tests/support/digests.h"

namespace apetest {
namespace {

#ifdef APE_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

enum class Signal {
    kSilence,
    kSquare,
    kNoise,
    kExtremeNoise,
    kSweep,
    kMusic,
    kSameChannels,
    kFirstSilent,
    kSecondSilent,
    kSilenceThenNoise,
};

struct RoundTripCase {
    std::string name;
    int level;
    Signal signal;
    std::uint32_t blocks;
    int firstFrameCodes;  // special codes expected in frame 0; -1 when not checked
};

Pcm MakeSignal(Signal signal, std::uint32_t blocks) {
    switch (signal) {
    case Signal::kSilence: return Silence(blocks);
    case Signal::kSquare: return SquareWave(blocks);
    case Signal::kNoise: return WhiteNoise(blocks, 12345);
    case Signal::kExtremeNoise: return ExtremeNoise(blocks, 777);
    case Signal::kSweep: return SineSweep(blocks);
    case Signal::kMusic: return Music(blocks);
    case Signal::kSameChannels: return SameChannels(Music(blocks));
    case Signal::kFirstSilent: return SilenceChannel(Music(blocks), 0);
    case Signal::kSecondSilent: return SilenceChannel(Music(blocks), 1);
    case Signal::kSilenceThenNoise: return SilenceThenNoise(blocks);
    }
    return {};
}

std::vector<RoundTripCase> MakeCases() {
    struct SignalRow {
        const char* name;
        Signal signal;
        std::uint32_t blocks;
        int codes;
    };
    // 441000 blocks is the whole excerpt: several frames at the lower levels, one at 4000, part of one at 5000.
    const SignalRow signals[] = {
        {"silence", Signal::kSilence, 100000, 7},
        {"square", Signal::kSquare, 100000, 0},
        {"white_noise", Signal::kNoise, 100000, 0},
        {"extreme_noise", Signal::kExtremeNoise, 100000, 0},
        {"sine_sweep", Signal::kSweep, 150000, 0},
        {"music", Signal::kMusic, 441000, 0},
        {"same_channels", Signal::kSameChannels, 100000, 4},
        {"first_channel_silent", Signal::kFirstSilent, 100000, 2},
        {"second_channel_silent", Signal::kSecondSilent, 100000, 1},
        {"silence_then_noise", Signal::kSilenceThenNoise, 100000, -1},
    };
    std::vector<RoundTripCase> cases;
    for (int level = 1000; level <= 5000; level += 1000) {
        const std::string prefix = "L" + std::to_string(level) + "_";
        for (const SignalRow& row : signals)
            cases.push_back({prefix + row.name, level, row.signal, row.blocks, row.codes});
        const std::uint32_t frame = BlocksPerFrame(level);
        const struct {
            const char* name;
            std::uint32_t blocks;
        } lengths[] = {{"one_block", 1},
                       {"one_sector", 588},
                       {"one_frame", frame},
                       {"frame_plus_one", frame + 1},
                       {"three_frames", 2 * frame + 5 * 588}};
        for (const auto& length : lengths) {
            // Instrumented, the 1280-tap filter makes the longest files slow; their frame
            // boundaries are the same code as at the other levels, and frame_plus_one stays.
            if (kSanitized && level == 5000 && (length.blocks == frame || length.blocks > frame + 1)) continue;
            cases.push_back({prefix + length.name, level, Signal::kMusic, length.blocks, -1});
        }
    }
    return cases;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesExactly) {
    const RoundTripCase& c = GetParam();
    const Pcm pcm = MakeSignal(c.signal, c.blocks);
    ASSERT_EQ(pcm.size(), size_t(c.blocks) * 2) << "test signal unavailable (music excerpt missing?)";
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string ape = dir.File("x.ape");
    ASSERT_EQ(CompressFile(ape, pcm, c.level), 0);

    Bytes file;
    ASSERT_TRUE(ReadFile(ape, file));
    ASSERT_GE(file.size(), 76u);
    const std::uint32_t frame = BlocksPerFrame(c.level);
    const std::uint32_t frames = (c.blocks + frame - 1) / frame;
    const std::uint32_t seekEntries = Le32(file, 16) / 4;
    const std::uint32_t firstFrame = 76 + Le32(file, 16) + Le32(file, 20);
    const std::uint32_t frameData = Le32(file, 24);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MAC ");
    EXPECT_EQ(file[4] | file[5] << 8, 3990);
    EXPECT_EQ(file[52] | file[53] << 8, c.level);
    EXPECT_EQ(file[54] | file[55] << 8, 32);  // no WAV header stored
    EXPECT_EQ(Le32(file, 56), frame);
    EXPECT_EQ(Le32(file, 60), c.blocks - (frames - 1) * frame);
    EXPECT_EQ(Le32(file, 64), frames);
    EXPECT_EQ(seekEntries, frames);  // the announced size was exact
    EXPECT_EQ(Le32(file, 20), 0u);
    ASSERT_EQ(size_t(firstFrame) + frameData, file.size());
    EXPECT_EQ(frameData % 4, 0u);
    EXPECT_EQ(Le32(file, 76), firstFrame);
    for (std::uint32_t i = 1; i < frames; ++i) EXPECT_GT(Le32(file, 76 + 4 * i), Le32(file, 76 + 4 * (i - 1)));
    if (c.firstFrameCodes >= 0) {
        const std::uint32_t crcWord = Le32(file, firstFrame);  // frame 0 starts on a word
        EXPECT_EQ(crcWord >> 31, c.firstFrameCodes ? 1u : 0u);
        if (c.firstFrameCodes) {
            EXPECT_EQ(Le32(file, firstFrame + 4), std::uint32_t(c.firstFrameCodes));
        }
    }
    EXPECT_EQ(Md5sumOfCoveredBytes(dir, file), HexText(&file[36], 16));

    Bytes decoded;
    std::string log;
    ASSERT_TRUE(DecodeWithFfmpeg(ape, decoded, log)) << log;
    EXPECT_TRUE(decoded == PcmBytes(pcm)) << "decoded " << decoded.size() << " bytes of " << pcm.size() * 2;
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip, ::testing::ValuesIn(MakeCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

}  // namespace
}  // namespace apetest
