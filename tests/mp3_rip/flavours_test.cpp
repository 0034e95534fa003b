// The MP3 flavours end to end: the built program rips a disc from the
// virtual drive; every MP3 it writes is read back by FFmpeg, and the folder
// holds exactly the files the flavour promises.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/mp3_rip/mp3_rip_support.h"

namespace {

using mp3rip::CheckMp3;
using testsupport::FolderNames;
using vrip::Count;
using vrip::DiscFixture;
using Names = std::vector<std::string>;
using vrip::TrackKind;

// Bitrate of every frame, and whether the first frame is a Xing/Info header.
struct FrameSummary {
    std::set<int> bitrates;
    std::string tag;
    bool tiled = false;
    std::size_t frames = 0;
    std::uint32_t tagFrames = 0;
};

FrameSummary Summarise(const std::string& path) {
    const Mp3Layout layout = ReadMp3Layout(ReadFileBytes(path));
    FrameSummary s;
    s.tag = layout.tag;
    s.tiled = layout.tiled;
    s.frames = layout.frames.size();
    s.tagFrames = layout.tagFrames;
    // The header frame of a VBR file says nothing of the audio's bitrate.
    for (std::size_t i = layout.tag.empty() ? 0 : 1; i < layout.frames.size(); ++i)
        s.bitrates.insert(layout.frames[i].bitrateKbps);
    return s;
}

// ---- /MP3: audio only, no cue sheet ------------------------------------------

TEST(Mp3Only, DataTracksSkippedButCountedAudioEncodedNoCueSheet) {
    DiscFixture f(mp3rip::Disc({TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/MP3"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    EXPECT_EQ(FolderNames(f.ripDir + "/Game"),
              (Names{"01 Game.mp3", "03 Game.mp3", "Game.json", "Game.log", "Game.toc"}));
    EXPECT_EQ(Count(run.output, "Ripping: "), 2u);
    EXPECT_EQ(Count(run.output, "Ripping: Data"), 0u);
    EXPECT_EQ(Count(run.output, "Overall Progress: "), 2u);
    const std::size_t first = run.output.find("\r\nOverall Progress: 33.3% (1/3 tracks)\r\n\r\n");
    const std::size_t last = run.output.find("\r\nOverall Progress: 100.0% (3/3 tracks)\r\n\r\n");
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(last, std::string::npos) << run.output;
    EXPECT_LT(first, last);
    EXPECT_EQ(run.output.find("Save CUE"), std::string::npos);

    for (const auto& [name, track] : {std::pair{"01 Game.mp3", 0}, std::pair{"03 Game.mp3", 2}}) {
        const std::string path = f.ImageFile("Game", name);
        EXPECT_EQ(CheckMp3(path, f.disc.spec.tracks[track].sectors, 2), "");
        const FrameSummary s = Summarise(path);
        EXPECT_TRUE(s.tiled) << name;
        // Without /BR= a stream is 128 kbps CBR, with no VBR header.
        EXPECT_EQ(s.bitrates, std::set<int>{128}) << name;
        EXPECT_EQ(s.tag, "") << name;
    }
}

// ---- Encoding options through whole rips -----------------------------------------

struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    int channels;
    int sampleRate;
    int cbrKbps;  // 0: VBR, with its Xing header
    int maxKbps;  // VBR only: no frame above it; 0 when unbounded
    const char* audioFile;
    const char* dataFile;  // "" when the flavour skips data tracks
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class EncodingOptions : public testing::TestWithParam<OptionCase> {};

// Data track 1, audio track 2.
TEST_P(EncodingOptions, EveryTrackAsTheOptionsAsk) {
    const OptionCase& c = GetParam();
    DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments{"/1", "/NAME=Game"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = vrip::Rip(f, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    Names expected{c.audioFile, "Game.json", "Game.log", "Game.toc"};
    if (c.dataFile[0] != '\0') expected.push_back(c.dataFile);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(f.ripDir + "/Game"), expected);
    if (c.dataFile[0] != '\0') {
        EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", c.dataFile)) == mp3rip::IsoBytes(f.disc, 0));
    }

    const std::string path = f.ImageFile("Game", c.audioFile);
    EXPECT_EQ(CheckMp3(path, f.disc.spec.tracks[1].sectors, c.channels, c.sampleRate), "");
    const FrameSummary s = Summarise(path);
    EXPECT_TRUE(s.tiled);
    if (c.cbrKbps != 0) {
        EXPECT_EQ(s.bitrates, std::set<int>{c.cbrKbps});
        EXPECT_EQ(s.tag, "");
    } else {
        EXPECT_EQ(s.tag, "Xing");
        // The header counts the audio frames that follow it.
        EXPECT_EQ(s.tagFrames + 1, s.frames);
        ASSERT_FALSE(s.bitrates.empty());
        if (c.maxKbps != 0) {
            EXPECT_LE(*s.bitrates.rbegin(), c.maxKbps);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rip, EncodingOptions,
    testing::Values(
        // /MBR= alone: VBR of quality 0 up to that bitrate; data tracks stay.
        OptionCase{"MaxBitrateAlone", {"/MBR=160"}, 2, 44100, 0, 160, "02 Game.mp3", "01 Game.iso"},
        OptionCase{"VbrQualityAlone", {"/VBR=4"}, 2, 44100, 0, 0, "02 Game.mp3", "01 Game.iso"},
        OptionCase{"Bitrate192", {"/MP3", "/BR=192"}, 2, 44100, 192, 0, "02 Game.mp3", ""},
        // The largest frames of all: every call's output in one buffer.
        OptionCase{"Bitrate320", {"/MP3", "/BR=320"}, 2, 44100, 320, 0, "02 Game.mp3", ""},
        OptionCase{"Resample22050", {"/MP3", "/RS=22050", "/BR=64"}, 2, 22050, 64, 0, "02 Game.mp3", ""},
        // The most calls per chunk: one-channel frames of 576 samples.
        // Frames of 72 ms: only a VBR header lets the length be read within 0.1 s.
        OptionCase{"MonoAt8000", {"/PCEP", "/RS=8000", "/BR=8", "/VBR=5"}, 1, 8000, 0, 0, "02.mp3", "01.iso"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// ---- A value LAME refuses ------------------------------------------------------

// 44000 Hz is no MPEG sampling rate: LAME's initialisation refuses it. The
// library loads and the disc is analysed; the data track before the first
// audio track is ripped, then the stream's opening stops the rip.
TEST(RefusedSetting, OutputRate44000StopsAtTheFirstAudioTrack) {
    DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/VBR=4", "/RS=44000"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("Verifying LAME MP3 Encoding Support...\r\nLAME MP3 Library version "),
              std::string::npos);
    EXPECT_NE(run.output.find("Performing Track Mode Analysis"), std::string::npos);
    const std::string end =
        "\r\nOverall Progress: 50.0% (1/2 tracks)\r\n\r\n"
        "Error: Failed to open MP3 encoding stream\r\nError: Check your encoding parameters\r\n";
    ASSERT_GE(run.output.size(), end.size());
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(Count(run.output, "Ripping: "), 1u);
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", "01 Game.iso")) == mp3rip::IsoBytes(f.disc, 0));
    // The track's file was created before its stream was asked for.
    EXPECT_TRUE(vrip::PathExists(f.ImageFile("Game", "02 Game.mp3")));
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", "02 Game.mp3")).empty());
}

// ---- PCEP -------------------------------------------------------------------------

class PcepNames : public testing::TestWithParam<const char*> {};

// Data track 1, audio tracks 2 to 4: the names carry no base name, audio is mono.
TEST_P(PcepNames, TrackNumbersOnlyAndMonoAudio) {
    DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const std::string base = GetParam();
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=" + base, "/PCEP"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(FolderNames(f.ripDir + "/" + base),
              (Names{"01.iso", "02.mp3", "03.mp3", "04.mp3", base + ".json", base + ".log", base + ".toc"}));
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile(base, "01.iso")) == mp3rip::IsoBytes(f.disc, 0));
    for (int track = 2; track <= 4; ++track) {
        const std::string path = f.ImageFile(base, "0" + std::to_string(track) + ".mp3");
        EXPECT_EQ(CheckMp3(path, f.disc.spec.tracks[track - 1].sectors, 1), "");
        const Mp3Layout layout = ReadMp3Layout(ReadFileBytes(path));
        ASSERT_FALSE(layout.frames.empty()) << path;
        EXPECT_EQ(layout.frames.front().channelMode, 3) << path;
    }
    EXPECT_EQ(run.output.find("Save CUE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rip, PcepNames, testing::Values("Game", "Dracula X (J)"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// ---- HUGO-X -------------------------------------------------------------------------

std::string HugoxEntry(const std::string& base, int track, const char* extension, const char* mode, std::uint32_t lba) {
    char index[16];
    std::snprintf(index, sizeof index, "%02u:%02u:%02u", lba / 75 / 60, lba / 75 % 60, lba % 75);
    char number[8];
    std::snprintf(number, sizeof number, "%02d", track);
    return "FILE \"" + base + "-" + number + extension + "\" BINARY\r\nTRACK " + std::to_string(track) + " " + mode +
           "\r\nINDEX 1 " + index + "\r\n";
}

// The names a HUGO-X cue sheet gives in its FILE lines.
Names FileLines(const std::string& sheet) {
    Names names;
    for (std::size_t at = sheet.find("FILE \""); at != std::string::npos; at = sheet.find("FILE \"", at + 1)) {
        const std::size_t end = sheet.find('"', at + 6);
        if (end == std::string::npos) break;
        names.push_back(sheet.substr(at + 6, end - at - 6));
    }
    return names;
}

// An unidentified disc whose CD-TEXT calls it "Dracula X (J)": the base name
// is reduced to DraculaX(J), which names the folder, every track file and the
// cue sheet, whose FILE lines name exactly the files the rip wrote.
TEST(Hugox, ReducedNamesAndACueSheetOfTheFilesWritten) {
    vrip::DiscSpec spec = mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio});
    spec.album.title = "Dracula X (J)";
    spec.tracks[1].text.title = "Opening Theme";  // track titles name no HUGO-X file
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/HUGOX"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    const std::string base = "DraculaX(J)";
    EXPECT_NE(run.output.find("Save HUGO-X CUE: DraculaX(J)-HUGOX.cue\r\n\r\n"), std::string::npos) << run.output;
    const std::string sheet = vrip::ReadFileText(f.ImageFile(base, base + "-HUGOX.cue"));
    const std::vector<std::uint32_t>& at = f.disc.starts;
    EXPECT_EQ(sheet, HugoxEntry(base, 1, ".iso", "MODE1/2048", at[0]) + HugoxEntry(base, 2, ".mp3", "AUDIO", at[1]) +
                         HugoxEntry(base, 3, ".iso", "MODE1/2048", at[2]) +
                         HugoxEntry(base, 4, ".mp3", "AUDIO", at[3]));

    Names trackFiles = FileLines(sheet);
    EXPECT_EQ(trackFiles, (Names{base + "-01.iso", base + "-02.mp3", base + "-03.iso", base + "-04.mp3"}));
    Names expected = trackFiles;
    expected.push_back(base + "-HUGOX.cue");
    expected.push_back(base + ".json");
    expected.push_back(base + ".log");
    expected.push_back(base + ".toc");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(f.ripDir + "/" + base), expected);

    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile(base, base + "-01.iso")) == mp3rip::IsoBytes(f.disc, 0));
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile(base, base + "-03.iso")) == mp3rip::IsoBytes(f.disc, 2));
    for (int track : {2, 4}) {
        const std::string path = f.ImageFile(base, base + "-0" + std::to_string(track) + ".mp3");
        EXPECT_EQ(CheckMp3(path, f.disc.spec.tracks[track - 1].sectors, 2), "");
        EXPECT_EQ(Summarise(path).bitrates, std::set<int>{128}) << path;
    }
}

// The emulator takes no Mode 2 track: the cue sheet stops before it with its
// message, and the rip goes on with every track. The image is not whole
// without its sheet: the run says so at its end and ends with status 1.
TEST(Hugox, Mode2TrackStopsTheCueSheetNotTheRip) {
    DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio, TrackKind::Mode2, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/HUGOX"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(
        run.output.find("Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\nError: Track Mode Analysis apparently failed\r\n"),
        std::string::npos)
        << run.output;
    const std::string end =
        "\r\nOverall Progress: 100.0% (4/4 tracks)\r\n\r\nError: The HUGO-X cue sheet is incomplete\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    const std::vector<std::uint32_t>& at = f.disc.starts;
    EXPECT_EQ(vrip::ReadFileText(f.ImageFile("Game", "Game-HUGOX.cue")),
              HugoxEntry("Game", 1, ".iso", "MODE1/2048", at[0]) + HugoxEntry("Game", 2, ".mp3", "AUDIO", at[1]));
    EXPECT_EQ(FolderNames(f.ripDir + "/Game"), (Names{"Game-01.iso", "Game-02.mp3", "Game-03.iso", "Game-04.mp3",
                                                      "Game-HUGOX.cue", "Game.json", "Game.log", "Game.toc"}));
    // The Mode 2 track is kept as raw frames.
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", "Game-03.iso")) == mp3rip::IsoBytes(f.disc, 2));
    EXPECT_EQ(CheckMp3(f.ImageFile("Game", "Game-04.mp3"), f.disc.spec.tracks[3].sectors, 2), "");
}

// Links left at names of a HUGO-X image, pointing outside the image folder:
// the cue sheet is refused and the rip goes on, ending with what is missing;
// an MP3 track file is refused and the rip stops. Either way the run fails
// and nothing outside the image folder changes.
TEST(Hugox, LinksAtTheImageNamesAreNotFollowed) {
    const struct {
        const char* at;
        std::string message;
        bool ripStops;
    } cases[] = {
        {"Game-HUGOX.cue",
         "Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\n"
         "Error: Cannot create file for writing : Too many levels of symbolic links\r\n",
         false},
        {"Game-02.mp3",
         "Error: Cannot create file (Game-02.mp3) for writing : Too many levels of\r\nsymbolic links\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio}));
        ASSERT_EQ(f.error, "");
        const std::string outside = f.dir.File("outside.bin");
        ASSERT_TRUE(testsupport::WriteFileText(outside, "Kept outside.\n"));
        ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
        ASSERT_EQ(symlink(outside.c_str(), f.ImageFile("Game", c.at).c_str()), 0);
        const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/HUGOX"});
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(vrip::ReadFileText(outside), "Kept outside.\n");
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        if (!c.ripStops) {
            EXPECT_NE(run.output.find("\r\nOverall Progress: 100.0% (2/2 tracks)\r\n\r\n"
                                      "Error: The HUGO-X cue sheet is incomplete\r\n"),
                      std::string::npos)
                << run.output;
            EXPECT_EQ(CheckMp3(f.ImageFile("Game", "Game-02.mp3"), f.disc.spec.tracks[1].sectors, 2), "");
        }
    }
}

// A CD-TEXT title of nothing but bytes the HUGO-X rule removes leaves no
// name: the run says how to give one and ends before any folder is made.
TEST(Hugox, ACdTextTitleTheRuleEmptiesEndsTheRun) {
    vrip::DiscSpec spec = mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio});
    spec.album.title = "!!! ... !!!";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/HUGOX"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string end = "Error: Nothing of the name is left for HUGO-X; choose one with /NAME=\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(FolderNames(f.ripDir), Names{});
}

}  // namespace
