// The image a whole rip writes: track files with exactly the source's bytes,
// the cue sheet that ties them together (read back by libcue), raw data
// sectors, CD sessions, and the image served again giving the same image.
#include <gtest/gtest.h>

#include <libcue.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"
#include "tests/virtual/frame_check.h"

namespace {

using rip::Bytes;
using vrip::DiscFixture;
using vrip::Fill;
using vrip::ReadFileBytes;
using vrip::ReadFileText;
using vrip::TrackKind;

// The cue sheet of the example disc: AudioDataAudio is its layout.
std::string ExampleSheet() { return testsupport::Golden("cue/example_sheet.golden"); }
// Listed in track order, so index i names the file that rip::RippedTrackFile(f.disc, i) must match
// in the tests below.
const char* const kGameFiles[] = {"01 Game.wav", "02 Game.iso", "03 Game.wav"};

// What libcue should report for one track of a sheet: its FILE name, its mode, its PREGAP in
// sectors, and its CD-TEXT title, where nullptr means the sheet gives the track no TITLE.
struct CueTrack {
    std::string file;
    TrackMode mode;
    long pregap;  // sectors; -1 when none
    const char* title;
};

// Parses the sheet with libcue and compares what it understood.
void ExpectCueReadsBack(const std::string& sheet, const std::vector<CueTrack>& tracks, const char* album) {
    // The Cd returned here is freed by cd_delete at the end; a failing ASSERT below returns before
    // that call.
    Cd* cd = cue_parse_string(sheet.c_str());
    ASSERT_NE(cd, nullptr) << sheet;
    ASSERT_EQ(cd_get_ntrack(cd), int(tracks.size()));
    // EXPECT_STREQ treats two null pointers as equal, so passing a null album checks that the
    // sheet has no album TITLE at all.
    EXPECT_STREQ(cdtext_get(PTI_TITLE, cd_get_cdtext(cd)), album);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        Track* t = cd_get_track(cd, int(k + 1));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(track_get_filename(t), tracks[k].file) << "track " << k + 1;
        EXPECT_EQ(track_get_mode(t), tracks[k].mode) << "track " << k + 1;
        // A PREGAP line of 00:03:00 reads back as 225 sectors and 00:02:00 as 150, at 75 sectors a
        // second; a track with no PREGAP line gives -1.
        EXPECT_EQ(track_get_zero_pre(t), tracks[k].pregap) << "track " << k + 1;
        // Each track sits alone in its own file, so its INDEX 01 must be at 00:00:00 of that file.
        EXPECT_EQ(track_get_index(t, 1), 0) << "track " << k + 1;
        EXPECT_STREQ(cdtext_get(PTI_TITLE, track_get_cdtext(t)), tracks[k].title) << "track " << k + 1;
    }
    cd_delete(cd);
}

// Without CD-TEXT the folder and every file take the /NAME value, and /1 picks the virtual drive.
TEST(RipImage, TrackFilesHoldExactlyTheSourceAndTheSheetIsTheExample) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // The seven names are the whole folder: three track files, then the cue sheet, JSON, log and
    // TOC.
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/Game"),
              (std::vector<std::string>{"01 Game.wav", "02 Game.iso", "03 Game.wav", "Game.cue", "Game.json",
                                        "Game.log", "Game.toc"}));
    // The gaps before a change of kind are cut: 225 sectors before the data
    // track, 150 after it; the last track runs to the lead-out.
    const std::uint32_t planned[] = {(400 - 225) * 2352 + 44, (1000 - 400 - 150) * 2048, (1300 - 1000) * 2352 + 44};
    // Worked sizes from the planned values: (400-225)*2352+44 = 411,644 bytes for the first WAV,
    // 450*2048 = 921,600 bytes for the ISO, and 300*2352+44 = 705,644 bytes for the last WAV. The
    // +44 is the WAV header, and the ISO holds 2048-byte user data only.
    for (std::size_t i = 0; i < 3; ++i) {
        const Bytes file = ReadFileBytes(f.ImageFile("Game", kGameFiles[i]));
        EXPECT_EQ(file.size(), planned[i]) << kGameFiles[i];
        EXPECT_TRUE(file == rip::RippedTrackFile(f.disc, i)) << kGameFiles[i];
    }
    const std::string sheet = ReadFileText(f.ImageFile("Game", "Game.cue"));
    EXPECT_EQ(sheet, ExampleSheet());
    // Track 1 has no pregap, while the data track and the audio after it carry the 225 and 150
    // sectors that were cut from their neighbours.
    ExpectCueReadsBack(sheet,
                       {{"01 Game.wav", MODE_AUDIO, -1, nullptr},
                        {"02 Game.iso", MODE_MODE1, 225, nullptr},
                        {"03 Game.wav", MODE_AUDIO, 150, nullptr}},
                       nullptr);
}

TEST(RipImage, CdTextGivesTheAlbumBlockTrackLinesAndNames) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    // The six fields map in this order to TITLE, PERFORMER, SONGWRITER, REM COMPOSER, REM ARRANGER
    // and REM MESSAGE, as the expected sheet shows; an empty field writes no line.
    spec.album = {"Sample Album", "The Band", "", "A Composer", "", "Hello"};
    // Extra lines reach the sheet unchanged: the CATALOG line goes at the top, and the ISRC line
    // goes inside track 3 before its PREGAP.
    spec.extraLines = "CATALOG 4901234567894";
    spec.tracks[0].text = {"Opening", "The Band", "", "", "", ""};
    spec.tracks[1].text.title = "Program";
    spec.tracks[2].text = {"Ending", "", "Writer", "", "Arranger", ""};
    spec.tracks[2].extraLines = "ISRC JPXX01234567";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    // No /NAME is given here, so the folder, the sheet and each track file are named from the
    // CD-TEXT titles.
    const ProgramRun run = vrip::Rip(f, {"/1"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Album Title: \"Sample Album\"\r\n\r\n"), std::string::npos) << run.output;
    const std::string sheet = ReadFileText(f.ImageFile("Sample Album", "Sample Album.cue"));
    EXPECT_EQ(sheet,
              "CATALOG 4901234567894\r\n"
              "TITLE \"Sample Album\"\r\n"
              "PERFORMER \"The Band\"\r\n"
              "REM COMPOSER \"A Composer\"\r\n"
              "REM MESSAGE \"Hello\"\r\n"
              "\r\n"
              "FILE \"01 Opening.wav\" WAVE\r\n"
              "  TRACK 01 AUDIO\r\n"
              "    TITLE \"Opening\"\r\n"
              "    PERFORMER \"The Band\"\r\n"
              "    INDEX 01 00:00:00\r\n"
              "FILE \"02 Program.iso\" BINARY\r\n"
              "  TRACK 02 MODE1/2048\r\n"
              "    TITLE \"Program\"\r\n"
              "    PREGAP 00:03:00\r\n"
              "    INDEX 01 00:00:00\r\n"
              "FILE \"03 Ending.wav\" WAVE\r\n"
              "  TRACK 03 AUDIO\r\n"
              "    TITLE \"Ending\"\r\n"
              "    SONGWRITER \"Writer\"\r\n"
              "    REM ARRANGER \"Arranger\"\r\n"
              "    ISRC JPXX01234567\r\n"
              "    PREGAP 00:02:00\r\n"
              "    INDEX 01 00:00:00\r\n");
    // libcue must see the CD-TEXT titles both at album level and per track, not only as text in
    // the sheet.
    ExpectCueReadsBack(sheet,
                       {{"01 Opening.wav", MODE_AUDIO, -1, "Opening"},
                        {"02 Program.iso", MODE_MODE1, 225, "Program"},
                        {"03 Ending.wav", MODE_AUDIO, 150, "Ending"}},
                       "Sample Album");
    // Track 2 has only a title, so its file becomes "02 Program.iso" with no performer in the
    // name.
    const char* const names[] = {"01 Opening.wav", "02 Program.iso", "03 Ending.wav"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Sample Album", names[i])) == rip::RippedTrackFile(f.disc, i))
            << names[i];
}

// A folder from an earlier rip is reused; every file in it is replaced whole,
// also one longer than the new one.
TEST(RipImage, FilesOfAnEarlierRipAreReplaced) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    // The folder a rip would create already exists, and the rip must still succeed into it.
    ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
    for (const char* name : {"01 Game.wav", "02 Game.iso", "Game.cue"}) {
        std::ofstream old(f.ImageFile("Game", name), std::ios::binary);
        // Each stale file is 2,000,000 bytes, more than any new file, so only truncating on open
        // can make the exact comparisons below pass.
        old << std::string(2000000, 'x');
    }
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // Exact equality of the whole sheet proves that no stale 'x' bytes are left after the shorter
    // new content.
    EXPECT_EQ(ReadFileText(f.ImageFile("Game", "Game.cue")), ExampleSheet());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", kGameFiles[i])) == rip::RippedTrackFile(f.disc, i))
            << kGameFiles[i];
}

// Raw data sectors: Mode 1 with /RAW, Mode 2 always.
struct RawCase {
    const char* name;
    TrackKind kind;
    // When true, /RAW is added to the command line; the Mode 2 cases show that raw output does not
    // depend on it.
    bool rawOption;
    // The mode text the written sheet must carry on the TRACK 02 line.
    const char* sheetMode;
    // The mode libcue must report for that same line.
    TrackMode cueMode;
};

class RawData : public testing::TestWithParam<RawCase> {};

// The data track is the last one, so no gap is cut from it and it runs to the lead-out: count
// sectors, each 2352 bytes.
TEST_P(RawData, WholeFramesOfTheSource) {
    const RawCase& c = GetParam();
    vrip::DiscSpec spec = vrip::ExactLayout({0, 300, 700}, {TrackKind::Audio, c.kind}, Fill::Pattern);
    spec.name = "Source";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments = {"/1", "/NAME=Game"};
    if (c.rawOption) arguments.push_back("/RAW");
    const ProgramRun run = vrip::Rip(f, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::uint32_t first = f.disc.starts[1], count = f.disc.leadout() - first;
    const Bytes iso = ReadFileBytes(f.ImageFile("Game", "02 Game.iso"));
    ASSERT_EQ(iso.size(), std::size_t(count) * 2352);
    EXPECT_TRUE(iso == vrip::ExpectedSectors(f.disc, first, count, vrip::SectorForm::Raw));
    if (c.kind == TrackKind::Mode1) {
        // Every frame must also be a valid Mode 1 frame for its own address first+i; any sector
        // failing that check stops the loop.
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(vtest::CheckMode1Frame(iso.data() + std::size_t(i) * 2352, first + i), "") << "sector " << i;
    }
    const std::string sheet = ReadFileText(f.ImageFile("Game", "Game.cue"));
    EXPECT_NE(sheet.find(std::string("  TRACK 02 ") + c.sheetMode + "\r\n"), std::string::npos) << sheet;
    ExpectCueReadsBack(sheet, {{"01 Game.wav", MODE_AUDIO, -1, nullptr}, {"02 Game.iso", c.cueMode, 225, nullptr}},
                       nullptr);
}

// Mode2 without /RAW is written raw all the same, giving MODE2/2352.
INSTANTIATE_TEST_SUITE_P(Rip, RawData,
                         testing::Values(RawCase{"Mode1Raw", TrackKind::Mode1, true, "MODE1/2352", MODE_MODE1_RAW},
                                         RawCase{"Mode2", TrackKind::Mode2, false, "MODE2/2352", MODE_MODE2_RAW},
                                         RawCase{"Mode2Raw", TrackKind::Mode2, true, "MODE2/2352", MODE_MODE2_RAW}),
                         [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// The image of a disc as the rip wrote it, served again by the virtual
// drive and ripped into a folder of its own. Returns that folder ("" when
// the second rip failed).
std::string RipTheImageAgain(const DiscFixture& f, const std::string& base) {
    // A copy of the source disc is pointed at the rip's own folder and cue sheet, so the virtual
    // drive serves the written image as the new disc.
    vrip::VirtualDisc ripped = f.disc;
    ripped.folder = f.ripDir + "/" + base;
    ripped.cuePath = ripped.folder + "/" + base + ".cue";
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=" + base};
    // A separate work folder keeps the second rip from writing over the first one's files; mkdir's
    // result is not checked.
    call.workDir = f.dir.File("again");
    mkdir(call.workDir.c_str(), 0755);
    const ProgramRun again = vrip::RunOrvex(ripped, call);
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    // An empty result makes the callers' ASSERT_NE stop before they compare files.
    return again.exitStatus == 0 ? call.workDir + "/" + base : "";
}

TEST(RipImage, TheRippedImageServedAgainRipsToTheSameFiles) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(vrip::Rip(f, {"/1", "/NAME=Game"}).exitStatus, 0);
    const std::string again = RipTheImageAgain(f, "Game");
    ASSERT_NE(again, "");
    // These five files must come out of the served image byte for byte as they were written.
    for (const char* name : {"01 Game.wav", "02 Game.iso", "03 Game.wav", "Game.cue", "Game.toc"}) {
        const Bytes first = ReadFileBytes(f.ImageFile("Game", name));
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == ReadFileBytes(again + "/" + name)) << name;
    }
}

// A track that the gap before a track of the other kind leaves no sector is
// an empty track: a WAV file of its header alone or an empty ISO, the gap
// declared as the next track's pregap, and an image that rips the same again.
// The gaps are the assumed ones of a drive without sub-channel data (these
// discs hold no gap a drive that reads them would find). What the gap cuts
// from an audio track is silence here: sound would stay in the track.
struct EmptyTrackCase {
    const char* name;
    std::vector<std::uint32_t> starts;
    std::vector<TrackKind> kinds;
    std::string sheet;
    std::vector<std::string> headers;  // each track's "Ripping:" and "Sector Range:" lines
    Fill fill = Fill::Pattern;
};

// Lets gtest print a failing parameter by its case name.
void PrintTo(const EmptyTrackCase& c, std::ostream* os) { *os << c.name; }

class EmptyTrack : public testing::TestWithParam<EmptyTrackCase> {};

TEST_P(EmptyTrack, RipsToAnEmptyFileAndThePregapOfTheNext) {
    const EmptyTrackCase& c = GetParam();
    vrip::DiscSpec spec = vrip::ExactLayout(c.starts, c.kinds, c.fill);
    spec.name = "Source";
    // This profile gives the drive that the comment above describes, so the plan relies on assumed
    // gaps rather than found ones.
    spec.driveProfile = "capabilities = 0x03\nformatted-q = no\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    // The expected sizes below are worked from c.starts, so the fixture must have placed the
    // tracks exactly there.
    ASSERT_EQ(f.disc.starts, c.starts);
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // An empty track is still announced, with 0 bytes and a range that starts and ends at its own
    // start, as the headers show.
    for (const std::string& header : c.headers) EXPECT_NE(run.output.find(header), std::string::npos) << header;
    // The track count includes empty tracks, so the run reports all of them as ripped.
    EXPECT_NE(run.output.find("Overall Progress: 100.0% (" + std::to_string(c.kinds.size()) + "/" +
                              std::to_string(c.kinds.size()) + " tracks)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFileText(f.ImageFile("Game", "Game.cue")), c.sheet);
    // Each track file holds what the plan cuts out of the disc: the LBAs from
    // its start to the next start, less the gap before a change of kind.
    std::vector<std::string> names = {"Game.cue", "Game.toc"};
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        const bool audio = c.kinds[i] == TrackKind::Audio;
        std::uint32_t end = c.starts[i + 1];
        // The cut is 225 before audio turns to data and 150 before data turns to audio. For
        // example, in FirstAudioTrackBeforeData track 1 ends at 225-225 = 0, so its count is 0,
        // while track 2 runs 525-225 = 300 sectors, or 614,400 bytes.
        if (i + 1 < c.kinds.size() && audio != (c.kinds[i + 1] == TrackKind::Audio)) end -= audio ? 225 : 150;
        const std::uint32_t count = end - c.starts[i];
        Bytes expected =
            vrip::ExpectedSectors(f.disc, c.starts[i], count, audio ? vrip::SectorForm::Audio : vrip::SectorForm::User);
        // The WAV header declares count*2352 data bytes, so a 0-sector track becomes a file of the
        // header alone.
        if (audio) expected = rip::Concat(testsupport::WavHeader(count * 2352), expected);
        // The single "0" prefix gives correct names only while there are fewer than ten tracks.
        const std::string name = "0" + std::to_string(i + 1) + " Game" + (audio ? ".wav" : ".iso");
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", name)) == expected) << name;
        names.push_back(name);
    }
    const std::string again = RipTheImageAgain(f, "Game");
    ASSERT_NE(again, "");
    // The served image, empty files and their pregaps included, must rip to the same bytes again.
    for (const std::string& name : names)
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", name)) == ReadFileBytes(again + "/" + name)) << name;
}

// In the second case track 2 spans 300 to 525, and the 225-sector cut leaves it 0 sectors; track 1
// is audio before audio, so nothing is cut from it. The third case cuts 150 sectors from its first
// data track, leaving that track empty as well.
INSTANTIATE_TEST_SUITE_P(
    Rip, EmptyTrack,
    testing::Values(
        EmptyTrackCase{"FirstAudioTrackBeforeData",
                       {0, 225, 525},
                       {TrackKind::Audio, TrackKind::Mode1},
                       "FILE \"01 Game.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                       "FILE \"02 Game.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n    PREGAP 00:03:00\r\n"
                       "    INDEX 01 00:00:00\r\n",
                       {"Ripping: Audio Track 01 (0 Bytes)\r\nSector Range: 000000 to 000000 (0 Sectors)\r\n",
                        "Ripping: Data Track 02 (614,400 Bytes)\r\nSector Range: 000225 to 000524 (300 Sectors)\r\n"},
                       Fill::Zeros},
        EmptyTrackCase{"AudioTrackOf225SectorsBeforeData",
                       {0, 300, 525, 825},
                       {TrackKind::Audio, TrackKind::Audio, TrackKind::Mode1},
                       "FILE \"01 Game.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                       "FILE \"02 Game.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                       "FILE \"03 Game.iso\" BINARY\r\n  TRACK 03 MODE1/2048\r\n    PREGAP 00:03:00\r\n"
                       "    INDEX 01 00:00:00\r\n",
                       {"Ripping: Audio Track 02 (0 Bytes)\r\nSector Range: 000300 to 000300 (0 Sectors)\r\n",
                        "Ripping: Data Track 03 (614,400 Bytes)\r\nSector Range: 000525 to 000824 (300 Sectors)\r\n"},
                       Fill::Zeros},
        EmptyTrackCase{
            "DataTrackOf150SectorsBeforeAudio",
            {0, 150, 450},
            {TrackKind::Mode1, TrackKind::Audio},
            "FILE \"01 Game.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
            "FILE \"02 Game.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n"
            "    INDEX 01 00:00:00\r\n",
            {"Ripping: Data Track 01 (0 Bytes)\r\nSector Range: 000000 to 000000 (0 Sectors)\r\n",
             "Ripping: Audio Track 02 (705,600 Bytes)\r\nSector Range: 000150 to 000449 (300 Sectors)\r\n"}}),
    [](const testing::TestParamInfo<EmptyTrackCase>& info) { return std::string(info.param.name); });

// Two CD sessions: audio and data in the first, audio in the second.
TEST(RipImage, SessionsMarkedAndEachEndsBeforeItsLeadOut) {
    vrip::DiscSpec spec;
    spec.name = "Source";
    spec.tracks.resize(3);
    // Tracks 1 and 2 make up session 1 and track 3 makes up session 2, as the REM SESSION lines in
    // the expected sheet require.
    spec.tracks[0] = {TrackKind::Audio, 100, 0, 1, -1, Fill::Pattern, {}, ""};
    spec.tracks[1] = {TrackKind::Mode1, 60, 225, 1, -1, Fill::Pattern, {}, ""};
    spec.tracks[2] = {TrackKind::Audio, 50, 0, 2, -1, Fill::Pattern, {}, ""};
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("A multi-session disc consisting of 2 sessions was detected...\r\n"), std::string::npos);
    const std::string sheet = ReadFileText(f.ImageFile("Game", "Game.cue"));
    EXPECT_EQ(sheet,
              "\r\nREM SESSION 01\r\n\r\n"
              "FILE \"01 Game.wav\" WAVE\r\n"
              "  TRACK 01 AUDIO\r\n"
              "    INDEX 01 00:00:00\r\n"
              "FILE \"02 Game.iso\" BINARY\r\n"
              "  TRACK 02 MODE1/2048\r\n"
              "    PREGAP 00:03:00\r\n"
              "    INDEX 01 00:00:00\r\n"
              "\r\nREM SESSION 02\r\n\r\n"
              "FILE \"03 Game.wav\" WAVE\r\n"
              "  TRACK 03 AUDIO\r\n"
              "    INDEX 01 00:00:00\r\n");
    // Track 3 opens a new session, so libcue sees no pregap on it even though it follows a data
    // track.
    ExpectCueReadsBack(sheet,
                       {{"01 Game.wav", MODE_AUDIO, -1, nullptr},
                        {"02 Game.iso", MODE_MODE1, 225, nullptr},
                        {"03 Game.wav", MODE_AUDIO, -1, nullptr}},
                       nullptr);
    // The data track ends one sector before the first session's lead-out,
    // not 150 sectors before the audio that follows in the next session.
    const Bytes iso = ReadFileBytes(f.ImageFile("Game", "02 Game.iso"));
    // The data track's size is its span up to the first session's lead-out, times 2048 bytes per
    // sector.
    EXPECT_EQ(iso.size(), std::size_t(f.disc.sessionLeadouts[0] - f.disc.starts[1]) * 2048);
    EXPECT_TRUE(iso == rip::RippedTrackFile(f.disc, 1));
    const Bytes last = ReadFileBytes(f.ImageFile("Game", "03 Game.wav"));
    // The last track runs to the second session's lead-out, plus the 44-byte WAV header.
    EXPECT_EQ(last.size(), std::size_t(f.disc.sessionLeadouts[1] - f.disc.starts[2]) * 2352 + 44);
    EXPECT_TRUE(last == rip::RippedTrackFile(f.disc, 2));
    EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.wav")) == rip::RippedTrackFile(f.disc, 0));
}

}  // namespace
