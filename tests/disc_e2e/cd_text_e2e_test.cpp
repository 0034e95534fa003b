// CD-TEXT end to end: the album title of an unidentified disc names the image
// and is shown; texts from the disc cannot smuggle control bytes or paths.
#include <gtest/gtest.h>

#include <string_view>

#include "aspi/utf8.h"
#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using testsupport::FolderNames;

DiscSpec Unknown(const std::string& albumTitle) {
    DiscSpec spec = ExactLayout({0, 3590, 4000}, {TrackKind::Audio, TrackKind::Mode1});
    spec.album.title = albumTitle;
    spec.album.performer = "Someone";
    spec.tracks[0].text.title = "Opening Theme";
    return spec;
}

// A disc with CD-TEXT and no signature, /TOC: the folder is the album title,
// the listing is saved in it and the run ends with 0 before the MMC check.
TEST(CdTextEndToEnd, TocOnlyRunNamesTheFolderAfterTheAlbum) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(Unknown("Album of Tests"), dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1", "/TOC"};
    call.workDir = work.path();
    call.commandLog = dir.File("commands.log");
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Checking for CD-TEXT data... Found...\r\n\r\n"
                              "Album Title: \"Album of Tests\"\r\n\r\n"
                              "Save TOC: Album of Tests.toc\r\n\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Enter a filename"), std::string::npos);
    EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{"Album of Tests"});
    EXPECT_EQ(FolderNames(work.File("Album of Tests")), std::vector<std::string>{"Album of Tests.toc"});
    EXPECT_EQ(ReadFileText(work.File("Album of Tests/Album of Tests.toc")), disc_e2e::kShortDiscListing);
    std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
    EXPECT_EQ(CountCommands(log, 0x43, 5), 1u);
    EXPECT_EQ(CountCommands(log, 0x5A), 0u) << "MODE SENSE sent in a /TOC run";
}

// Without /TOC the run goes on under the album title; a track with a title
// of its own names its file after it, the others after the album.
TEST(CdTextEndToEnd, AlbumTitleNamesAFullRunAndTrackTitlesTheirFiles) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = Unknown("Full Run Album");
    spec.tracks.push_back(spec.tracks[0]);  // a third track, audio at 4000
    spec.tracks[2].pregap = 150;
    spec.tracks[2].sectors = 100;
    spec.tracks[2].text.title = "Ending: Part 1/2";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1"};
    call.workDir = work.path();
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Album Title: \"Full Run Album\"\r\n\r\nSave TOC: Full Run Album.toc\r\n\r\n" +
                              std::string(disc_e2e::kAnalysisStart)),
              std::string::npos)
        << run.output;
    EXPECT_EQ(FolderNames(work.File("Full Run Album")),
              (std::vector<std::string>{"01 Opening Theme.wav", "02 Full Run Album.iso", "03 Ending- Part 1-2.wav",
                                        "Full Run Album.cue", "Full Run Album.json", "Full Run Album.log",
                                        "Full Run Album.toc"}));
}

// CD-TEXT that the drive refuses, that is absent, or whose album title is
// empty names nothing: the prompt asks, and the run goes on.
TEST(CdTextEndToEnd, WithoutAnAlbumTitleThePromptAsks) {
    struct Case {
        const char* what;
        std::string profile;
        std::string albumTitle;
        std::string answer;  // after "Checking for CD-TEXT data..."
    };
    const Case cases[] = {
        {"refused", "cd-text = unsupported\n", "Unused",
         " Failure...\r\nError: Invalid field in Command Descriptor Block\r\n\r\n"},
        {"absent", "cd-text = none\n", "Unused", " Not found...\r\n\r\n"},
        {"no album title", "", "", " Found...\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ScratchDir work;
        VirtualDisc disc;
        DiscSpec spec = Unknown(c.albumTitle);
        spec.driveProfile = c.profile;
        ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
        OrvexCall call;
        call.arguments = {"/1", "/TOC"};
        call.workDir = work.path();
        call.input = "Typed\n";
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find("Checking for CD-TEXT data..." + c.answer + disc_e2e::kNamePrompt +
                                  "Save TOC: Typed.toc\r\n\r\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Album Title"), std::string::npos);
        EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{"Typed"});
    }
}

// The album title is shown, but a name from the command line names the image.
TEST(CdTextEndToEnd, NameFromTheCommandLineComesFirst) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(Unknown("Album Loses"), dir.path(), disc), "");
    ProgramRun run = RunOrvex(disc, {"/1", "/TOC", "/NAME=Given"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Album Title: \"Album Loses\"\r\n\r\nSave TOC: Given.toc\r\n\r\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(PathExists(dir.File("Given/Given.toc")));
    EXPECT_FALSE(PathExists(dir.File("Album Loses")));
}

// Texts from the disc are outside input: control bytes are shown and used as
// "_", path characters never reach the file system as such.
TEST(CdTextEndToEnd, AlbumTitlesFromTheDiscAreMadeSafe) {
    struct Case {
        std::string title;
        std::string shown;
        std::string folder;
    };
    const Case cases[] = {
        {"Bad\x1b[2JTitle", "Bad_[2JTitle", "Bad_[2JTitle"},
        {"Tab\there\x7f", "Tab_here_", "Tab_here_"},
        // C1 control bytes: 0x9B is the 8-bit CSI; Latin-1 letters stay, in UTF-8.
        {"C1\x9b"
         "2J\x85\x80\x9f End\xe9\xa0\xff",
         "C1_2J___ End\xc3\xa9\xc2\xa0\xc3\xbf", "C1_2J___ End\xc3\xa9\xc2\xa0\xc3\xbf"},
        {"Space: Quest / Part 2?", "Space: Quest / Part 2?", "Space- Quest - Part 2_"},
        {"../../Escape", "../../Escape", "..-..-Escape"},
        {"..", "..", "__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScratchDir dir;
        ScratchDir work;
        VirtualDisc disc;
        ASSERT_EQ(WriteDisc(Unknown(c.title), dir.path(), disc), "");
        OrvexCall call;
        call.arguments = {"/1", "/TOC"};
        call.workDir = work.path();
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find("Album Title: \"" + c.shown + "\"\r\n\r\nSave TOC: " + c.folder + ".toc\r\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{c.folder});
        EXPECT_TRUE(PathExists(work.File(c.folder + "/" + c.folder + ".toc")));
    }
}

// A full rip of a disc whose texts hold C1 control bytes: the "Album Title"
// line, the folder, the track file names and every line of the cue sheet get
// "_" for each of them, and no control byte reaches the output.
TEST(CdTextEndToEnd, ControlBytesNeverReachTheOutputTheNamesOrTheCueSheet) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = Unknown(
        "Album\x9b"
        "2J\x90\xe9");
    spec.album.performer =
        "Band\x9b"
        "8m";
    spec.tracks[0].text.title = "Song\x85\x1b[1m\x9f";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1"};
    call.workDir = work.path();
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Album Title: \"Album_2J_\xc3\xa9\"\r\n\r\nSave TOC: Album_2J_\xc3\xa9.toc\r\n"),
              std::string::npos)
        << run.output;
    // The output is UTF-8 throughout, with neither ESC nor a C1 control character in it.
    char32_t code = 0;
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t length = utf8::CharacterLength(std::string_view(run.output).substr(at), code);
        ASSERT_NE(length, 0u) << "no UTF-8 at byte " << at << " of " << run.output;
        EXPECT_FALSE(code == 0x1B || (code >= 0x80 && code <= 0x9F)) << "U+" << std::hex << unsigned(code);
        at += length;
    }
    const std::string folder = "Album_2J_\xc3\xa9";
    EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{folder});
    EXPECT_EQ(FolderNames(work.File(folder)),
              (std::vector<std::string>{"01 Song__[1m_.wav", "02 " + folder + ".iso", folder + ".cue", folder + ".json",
                                        folder + ".log", folder + ".toc"}));
    EXPECT_EQ(ReadFileText(work.File(folder + "/" + folder + ".cue")),
              "TITLE \"Album_2J_\xc3\xa9\"\r\n"
              "PERFORMER \"Band_8m\"\r\n"
              "\r\n"
              "FILE \"01 Song__[1m_.wav\" WAVE\r\n"
              "  TRACK 01 AUDIO\r\n"
              "    TITLE \"Song__[1m_\"\r\n"
              "    INDEX 01 00:00:00\r\n"
              "FILE \"02 Album_2J_\xc3\xa9.iso\" BINARY\r\n"
              "  TRACK 02 MODE1/2048\r\n"
              "    PREGAP 00:03:00\r\n"
              "    INDEX 01 00:00:00\r\n");
}

// A disc's CD-TEXT is ISO 8859-1: it is converted to UTF-8 once, and the
// folder, the files, the cue sheet's FILE and TITLE lines, the log and the
// JSON all hold the same UTF-8. The image served again (its sheet UTF-8,
// served as ISO 8859-1 as a disc carries it) rips to the same names.
TEST(CdTextEndToEnd, TextsBecomeUtf8NamesAndARipServedAgainRipsToTheSameNames) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = Unknown(
        "Caf\xe9 Br\xfbl\xe9"
        "e");
    spec.tracks[0].text.title = "Th\xe8me \xc0 1";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1"};
    call.workDir = work.path();
    const ProgramRun run = RunOrvex(disc, call);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string album =
        "Caf\xc3\xa9 Br\xc3\xbbl\xc3\xa9"
        "e";
    const std::string track = "01 Th\xc3\xa8me \xc3\x80 1.wav";
    EXPECT_NE(run.output.find("Album Title: \"" + album + "\"\r\n\r\nSave TOC: " + album + ".toc\r\n"),
              std::string::npos)
        << run.output;
    const std::vector<std::string> files = {track,           "02 " + album + ".iso", album + ".cue",
                                            album + ".json", album + ".log",         album + ".toc"};
    EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{album});
    EXPECT_EQ(FolderNames(work.File(album)), files);
    const std::string folder = work.File(album) + "/";
    const std::string sheet = ReadFileText(folder + album + ".cue");
    EXPECT_EQ(sheet.rfind("TITLE \"" + album + "\"\r\n", 0), 0u) << sheet;
    EXPECT_NE(
        sheet.find("FILE \"" + track + "\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Th\xc3\xa8me \xc3\x80 1\"\r\n"),
        std::string::npos)
        << sheet;
    const std::string log = ReadFileText(folder + album + ".log");
    EXPECT_NE(log.find("CD-TEXT album title : " + album + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  File                : " + track + "\r\n"), std::string::npos) << log;
    const std::string json = ReadFileText(folder + album + ".json");
    EXPECT_NE(json.find("\"cd_text_title\": \"" + album + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"file\": \"" + track + "\""), std::string::npos) << json;

    // The rip is an image of its own: ripped again, it gives the same names.
    ScratchDir again;
    const ProgramRun served = RunProgram({ORVEX_BIN, "/IMAGE=" + folder + album + ".cue"}, "",
                                         {"XDG_CACHE_HOME=" + again.File("cache")}, again.path());
    ASSERT_EQ(served.exitStatus, 0) << served.output;
    EXPECT_NE(served.output.find("Album Title: \"" + album + "\"\r\n"), std::string::npos) << served.output;
    EXPECT_EQ(FolderNames(again.File(album)), files);
    EXPECT_EQ(ReadFileText(again.File(album + "/" + album + ".cue")), sheet);
}

// CD-TEXT of the longest texts in letters that take two bytes in UTF-8: the
// texts keep their 259 characters, and every name made from them is cut
// between characters, never inside one.
TEST(CdTextEndToEnd, OverlongTitlesAreCutBetweenCharacters) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = Unknown(std::string(300, '\xe9'));
    spec.tracks[0].text.title = std::string(280, '\xe8');
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1"};
    call.workDir = work.path();
    const ProgramRun run = RunOrvex(disc, call);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const auto times = [](const std::string& character, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += character;
        return text;
    };
    EXPECT_NE(run.output.find("Album Title: \"" + times("\xc3\xa9", 259) + "\"\r\n"), std::string::npos) << run.output;
    // 245 bytes at most for the base name; 255 for a track's whole name.
    const std::string folder = times("\xc3\xa9", 122);
    EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{folder});
    const std::vector<std::string> files = FolderNames(work.File(folder));
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[0], "01 " + times("\xc3\xa8", 124) + ".wav");
    EXPECT_EQ(files[1], "02 " + folder + ".iso");
}

// Titles longer than a name can be: the album title is cut to its field,
// and every name made from it or from a track title still fits the file
// system, keeping the track number and the extension.
TEST(CdTextEndToEnd, OverlongTitlesStillGiveNamesThatFit) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = Unknown(std::string(300, 'L'));
    spec.tracks[0].text.title = std::string(280, 'T');
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1"};
    call.workDir = work.path();
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Album Title: \"" + std::string(259, 'L') + "\"\r\n"), std::string::npos) << run.output;
    const std::vector<std::string> folders = FolderNames(work.path());
    ASSERT_EQ(folders.size(), 1u);
    const std::string& folder = folders[0];
    EXPECT_EQ(folder.find_first_not_of('L'), std::string::npos);
    EXPECT_LE(folder.size() + std::string("-HUGOX.cue").size(), 255u);
    const std::vector<std::string> files = FolderNames(work.File(folder));
    ASSERT_EQ(files.size(), 6u);  // two tracks, the cue sheet, the listing, the log and its JSON
    for (const std::string& name : files) EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(files[0].substr(0, 6), "01 TTT");
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".wav");
    EXPECT_EQ(files[1], "02 " + folder + ".iso");
    EXPECT_TRUE(PathExists(work.File(folder + "/" + folder + ".toc")));
}

}  // namespace
