// Written sheets read back by a cue parser of its own (libcue): the same
// files, track modes, pregaps and texts the plan gave.
#include <gtest/gtest.h>

#include <libcue.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/cue_sheet.h"
#include "tests/cue/cue_support.h"

namespace {

using cuetest::PlanTrack;
using cuetest::TestDisc;
using testsupport::CurrentScratchDir;
using testsupport::ReadFileText;
using testsupport::StdoutCapture;

struct ExpectedTrack {
    const char* file;
    TrackMode mode;
    long pregap;  // in sectors; -1: none
    const char* title;
};

// Writes the sheet, parses it and compares track by track.
void ExpectReadBack(const TestDisc& disc, const std::vector<ExpectedTrack>& expected, const char* albumTitle) {
    {
        StdoutCapture out;
        ASSERT_TRUE(WriteCueSheet("Game", disc.info()));
    }
    const std::string sheet = ReadFileText("Game.cue");
    Cd* cd = cue_parse_string(sheet.c_str());
    ASSERT_NE(cd, nullptr) << sheet;
    EXPECT_EQ(cd_get_ntrack(cd), static_cast<int>(expected.size()));
    const char* album = cdtext_get(PTI_TITLE, cd_get_cdtext(cd));
    EXPECT_STREQ(album, albumTitle);
    for (std::size_t k = 0; k < expected.size() && k < static_cast<std::size_t>(cd_get_ntrack(cd)); ++k) {
        Track* t = cd_get_track(cd, static_cast<int>(k + 1));
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(track_get_filename(t), expected[k].file) << "track " << k + 1;
        EXPECT_EQ(track_get_mode(t), expected[k].mode) << "track " << k + 1;
        EXPECT_EQ(track_get_zero_pre(t), expected[k].pregap) << "track " << k + 1;
        EXPECT_EQ(track_get_index(t, 1), 0) << "track " << k + 1;
        EXPECT_STREQ(cdtext_get(PTI_TITLE, track_get_cdtext(t)), expected[k].title) << "track " << k + 1;
    }
    cd_delete(cd);
}

TEST(CueReader, TheExampleReadsBack) {
    CurrentScratchDir folder;
    const TestDisc disc({{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842}});
    ExpectReadBack(disc,
                   {{"01 Game.wav", MODE_AUDIO, -1, nullptr},
                    {"02 Game.iso", MODE_MODE1, 225, nullptr},
                    {"03 Game.wav", MODE_AUDIO, 150, nullptr}},
                   nullptr);
}

TEST(CueReader, CdTextSessionsAndRawModesReadBack) {
    CurrentScratchDir folder;
    TestDisc disc({{kModeMode1Raw, 37, 1}, {kModeAudio, 5000, 1}, {kModeMode2Raw, 20000, 2}}, 2);
    CdTextAlbum& a = disc.AttachCdText();
    std::strcpy(a.title, "Say \"Cheese\"");
    std::strcpy(a.discId, "4988001234567");
    std::strcpy(a.tracks[0].title, "Data \"one\"");
    std::strcpy(a.tracks[1].title, "Song");
    std::strcpy(a.tracks[1].isrc, "JPXX01234567");
    ExpectReadBack(disc,
                   {{"01 Game.iso", MODE_MODE1_RAW, 37, "Data 'one'"},
                    {"02 Game.wav", MODE_AUDIO, 150, "Song"},
                    {"03 Game.iso", MODE_MODE2_RAW, -1, nullptr}},
                   "Say 'Cheese'");
}

// The sound of a pregap kept in the track's file, the rest of the gap
// declared: a reader finds the data track's POSTGAP, INDEX 00 at the audio
// file's start and INDEX 01 after the sound.
TEST(CueReader, PregapSoundInTheFileReadsBack) {
    CurrentScratchDir folder;
    const TestDisc disc({{kModeMode1, 0}, {kModeAudio, 17842, 1, nullptr, 100}});
    {
        StdoutCapture out;
        ASSERT_TRUE(WriteCueSheet("Game", disc.info()));
    }
    const std::string sheet = ReadFileText("Game.cue");
    Cd* cd = cue_parse_string(sheet.c_str());
    ASSERT_NE(cd, nullptr) << sheet;
    ASSERT_EQ(cd_get_ntrack(cd), 2);
    Track* data = cd_get_track(cd, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(track_get_zero_post(data), 50);
    Track* t = cd_get_track(cd, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(track_get_filename(t), "02 Game.wav");
    EXPECT_EQ(track_get_index(t, 0), 0);
    EXPECT_EQ(track_get_index(t, 1), 100);
    cd_delete(cd);
}

}  // namespace
