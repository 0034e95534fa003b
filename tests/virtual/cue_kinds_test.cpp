// Each kind of cue sheet is served with the bytes of its files, at the
// addresses its layout gives.
#include <gtest/gtest.h>

#include <cstring>

#include "aspi/virtual/disc_image.h"
#include "tests/virtual/fixtures.h"
#include "tests/virtual/frame_check.h"
#include "tests/virtual/layer_client.h"

namespace {

using vtest::Be32;

std::uint8_t B(std::uint32_t v, int byte) { return std::uint8_t(v >> (8 * byte)); }

std::vector<std::uint32_t> TocStarts(vtest::Layer& layer) {
    std::vector<std::uint8_t> toc(804);
    EXPECT_EQ(layer.Exec({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc.data(), 804).status, aspi::SS_COMP);
    std::vector<std::uint32_t> starts;
    for (std::size_t at = 4; at < 4 + (vtest::Be16(&toc[0]) - 2u); at += 8) starts.push_back(Be32(&toc[at + 4]));
    return starts;
}

// The whole disc through READ CD (any type, whole frames), 27 frames a request.
std::vector<std::uint8_t> ReadWholeDisc(vtest::Layer& layer, std::uint32_t leadout) {
    std::vector<std::uint8_t> out, buf(63504);
    for (std::uint32_t lba = 0; lba < leadout; lba += 27) {
        std::uint8_t n = std::uint8_t(std::min<std::uint32_t>(27, leadout - lba));
        vtest::Outcome o =
            layer.Exec({0xBE, 0, B(lba, 3), B(lba, 2), B(lba, 1), B(lba, 0), 0, 0, n, 0xF8, 0, 0}, buf.data(), 63504);
        EXPECT_EQ(o.status, aspi::SS_COMP) << lba;
        out.insert(out.end(), buf.begin(), buf.begin() + n * 2352);
    }
    return out;
}

TEST(CueKinds, PerTrackRawFilesWithIndex00AreServedAsStored) {
    vtest::ScratchDir dir;
    vtest::RawDisc d = vtest::MakePerTrackRawDisc(dir);
    vtest::Layer layer(d.cue);
    EXPECT_EQ(TocStarts(layer), d.starts);
    EXPECT_TRUE(ReadWholeDisc(layer, d.starts.back()) == d.image);
    std::vector<std::uint8_t> buf(63504);
    ASSERT_EQ(layer.Exec({0x28, 0, 0, 0, 0, 5, 0, 0, 27, 0}, buf.data(), 63504).status, aspi::SS_COMP);
    for (int i = 0; i < 27; ++i) ASSERT_EQ(std::memcmp(&buf[i * 2048], &d.image[(5 + i) * 2352 + 16], 2048), 0);
}

TEST(CueKinds, SingleBinaryFileWithTrackOneAt37) {
    vtest::ScratchDir dir;
    vtest::RawDisc d = vtest::MakeSingleBinDisc(dir);
    vtest::Layer layer(d.cue);
    EXPECT_EQ(TocStarts(layer), d.starts);
    EXPECT_TRUE(ReadWholeDisc(layer, d.starts.back()) == d.image);
    std::vector<std::uint8_t> buf(63504);
    // The stored INDEX 00 part of the data track is data too.
    ASSERT_EQ(layer.Exec({0x28, 0, 0, 0, 1, 0x77, 0, 0, 1, 0}, buf.data(), 63504).status, aspi::SS_COMP);  // 375
    EXPECT_EQ(std::memcmp(buf.data(), &d.image[375 * 2352 + 16], 2048), 0);
}

TEST(CueKinds, OrvexStyleSheetServesWaveAndIsoBytes) {
    vtest::ScratchDir dir;
    vtest::OrvexStyleDisc d = vtest::MakeOrvexStyleDisc(dir);
    vtest::Layer layer(d.cue);
    EXPECT_EQ(TocStarts(layer), (std::vector<std::uint32_t>{0, 525, 875, 975}));
    std::vector<std::uint8_t> disc = ReadWholeDisc(layer, 975);
    EXPECT_EQ(std::memcmp(&disc[0], d.audio1.data(), d.audio1.size()), 0);
    EXPECT_EQ(std::memcmp(&disc[875 * 2352], d.audio3.data(), d.audio3.size()), 0);
    for (std::uint32_t lba = 300; lba < 725; ++lba) {
        ASSERT_EQ(vtest::CheckMode1Frame(&disc[lba * 2352], lba), "") << lba;
        if (lba >= 525) {
            ASSERT_EQ(std::memcmp(&disc[lba * 2352 + 16], &d.data2[(lba - 525) * 2048], 2048), 0);
        }
    }
    EXPECT_TRUE(
        std::all_of(disc.begin() + 725 * 2352, disc.begin() + 875 * 2352, [](std::uint8_t v) { return v == 0; }));
}

TEST(CueKinds, PregapBeforeTrackOneMovesItsStart) {
    vtest::ScratchDir dir;
    std::vector<std::uint8_t> audio = vtest::Pattern(100 * 2352, 41);
    dir.Write("a.wav", vtest::WaveAround(audio, false));
    dir.Write("E.cue", "FILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    PREGAP 00:03:00\r\n    INDEX 01 00:00:00\r\n");
    vtest::Layer layer(dir.File("E.cue"));
    EXPECT_EQ(TocStarts(layer), (std::vector<std::uint32_t>{225, 325}));
    std::vector<std::uint8_t> disc = ReadWholeDisc(layer, 325);
    EXPECT_TRUE(std::all_of(disc.begin(), disc.begin() + 225 * 2352, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::memcmp(&disc[225 * 2352], audio.data(), audio.size()), 0);
}

TEST(CueKinds, ShortLastSectorReadsAsZeros) {
    vtest::ScratchDir dir;
    std::vector<std::uint8_t> data = vtest::Pattern(10 * 2048 + 100, 42);
    dir.Write("d.iso", data);
    dir.Write("F.cue", "FILE \"d.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    vtest::Layer layer(dir.File("F.cue"));
    EXPECT_EQ(TocStarts(layer), (std::vector<std::uint32_t>{0, 11}));
    std::vector<std::uint8_t> buf(63504, 0xEE);
    ASSERT_EQ(layer.Exec({0x28, 0, 0, 0, 0, 0, 0, 0, 11, 0}, buf.data(), 63504).status, aspi::SS_COMP);
    EXPECT_EQ(std::memcmp(buf.data(), data.data(), data.size()), 0);
    EXPECT_TRUE(
        std::all_of(buf.begin() + long(data.size()), buf.begin() + 11 * 2048, [](std::uint8_t v) { return v == 0; }));
}

// Found by fuzzing: a track whose INDEX 01 lies at the end of the stored
// sectors was served with its TOC address at the lead-out.
TEST(CueKinds, EveryTrackHoldsASectorFromItsIndexOne) {
    vtest::ScratchDir dir;
    dir.Write("a.bin", vtest::Pattern(8 * 2352, 1));
    for (const char* at : {"00:00:07", "00:00:08"}) {
        dir.Write("x.cue", std::string("FILE \"a.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX 01 ") + at + "\n");
        vdrive::DiscImage image;
        std::string error;
        bool loaded = vdrive::LoadDiscImage(dir.File("x.cue"), image, error);
        if (std::string(at) == "00:00:07") {
            EXPECT_TRUE(loaded) << error;
            EXPECT_EQ(image.tracks[0].start, 7u);
            EXPECT_EQ(image.leadout, 8u);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, "track 2 has no sector from its INDEX 01 on");
        }
        vdrive::CloseDiscImage(image);
    }
}

// A track whose sectors after its INDEX 01 are all the next track's pregap
// (a track an earlier rip cut to nothing) is a real layout: served with the
// TOC addresses the sheet gives.
TEST(CueKinds, ATrackCutToNothingByTheNextPregapIsServed) {
    vtest::ScratchDir dir;
    dir.Write("a.bin", vtest::Pattern(8 * 2352, 1));
    dir.Write("x.cue",
              "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
              "INDEX 01 00:00:02\nTRACK 03 AUDIO\nINDEX 00 00:00:02\nINDEX 01 00:00:04\n");
    vtest::Layer layer(dir.File("x.cue"));
    EXPECT_EQ(TocStarts(layer), (std::vector<std::uint32_t>{0, 2, 4, 8}));
}

struct BrokenDisc {
    const char* rule;
    const char* cue;
    const char* file;  // written with 8 sectors of 2352 bytes, unless a WAVE is named
};

class UnusableDisc : public ::testing::TestWithParam<BrokenDisc> {};

// A sheet the layer cannot serve still gives a drive, one with no disc in it.
TEST_P(UnusableDisc, IsADriveWithoutMedium) {
    vtest::ScratchDir dir;
    std::string file = GetParam().file;
    if (file.find(".wav") != std::string::npos) {
        std::vector<std::uint8_t> wave = vtest::WaveAround(vtest::Pattern(4 * 2352, 1), false);
        wave[22] = 1;  // mono
        dir.Write(file, wave);
    } else if (!file.empty()) {
        dir.Write(file, vtest::Pattern(8 * 2352, 1));
    }
    dir.Write("x.cue", GetParam().cue);
    vtest::Layer layer(dir.File("x.cue"));
    vtest::Outcome o = layer.Exec({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(o.status, aspi::SS_ERR);
    EXPECT_EQ(o.key(), 2);
    EXPECT_EQ(o.asc(), 0x3A);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UnusableDisc,
    ::testing::Values(
        BrokenDisc{"MissingFile", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", ""},
        BrokenDisc{"MonoWave", "FILE \"m.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "m.wav"},
        BrokenDisc{"DataInWave", "FILE \"m.wav\" WAVE\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "m.wav"},
        BrokenDisc{"IndexBeyondFile",
                   "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
                   "a.bin"},
        BrokenDisc{"NotACueSheet", "garbage\n", ""},
        // Found by fuzzing: an INDEX 01 at the very end of the
        // last file left the last track without a sector.
        BrokenDisc{"LastTrackWithoutSectors", "FILE \"a.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX 1 0:0:8\n", "a.bin"}),
    [](const ::testing::TestParamInfo<BrokenDisc>& info) { return std::string(info.param.rule); });

}  // namespace
