// The base name of a disc nobody named: the prompt, its empty lines, the end
// of input, and names that would point outside the image folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using disc_e2e::kNamePrompt;
using testsupport::FolderNames;

// Unknown to the database and without CD-TEXT: only the prompt can name it.
class Unnamed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 4000}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    }
    ProgramRun Run(const std::vector<std::string>& arguments, const std::string& input) {
        OrvexCall call;
        call.arguments = arguments;
        call.input = input;
        call.workDir = work.path();
        return RunOrvex(disc, call);
    }
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
};

TEST_F(Unnamed, TheTypedLineNamesTheImage) {
    struct Case {
        const char* what;
        std::string input;
        std::string folder;
    };
    const Case cases[] = {
        {"a line", "My Name\n", "My Name"},
        {"Enter alone first", "\n\nMy Name\n", "My Name"},
        {"CR LF line ends", "\r\n\r\nWindows Name\r\n", "Windows Name"},
        {"the last line without its end", "\nNo End", "No End"},
        {"path characters", "Space: Quest / Part 2?\n", "Space- Quest - Part 2_"},
        {"a dot", ".\n", "_"},
        {"two dots", "..\n", "__"},
        {"three dots stay", "...\n", "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = Run({"/1", "/TOC"}, c.input);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        // Printed once however many empty lines came; no cursor sequences on a pipe.
        EXPECT_EQ(vrip::Count(run.output, kNamePrompt), 1u) << run.output;
        EXPECT_NE(run.output.find(std::string(kNamePrompt)), std::string::npos);
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
        EXPECT_NE(run.output.find("Save TOC: " + c.folder + ".toc\r\n"), std::string::npos) << run.output;
        EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{c.folder});
        EXPECT_TRUE(PathExists(work.File(c.folder + "/" + c.folder + ".toc")));
        std::filesystem::remove_all(work.File(c.folder));
    }
}

// "." and ".." from the command line name a folder of their own too; the
// listing never lands in the current or the parent folder.
TEST_F(Unnamed, DotNamesFromTheCommandLine) {
    const std::pair<const char*, const char*> cases[] = {{"/NAME=.", "_"}, {"/NAME=..", "__"}};
    for (const auto& [argument, folder] : cases) {
        SCOPED_TRACE(argument);
        ProgramRun run = Run({"/1", "/TOC", argument}, "");
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{folder});
        EXPECT_TRUE(PathExists(work.File(std::string(folder) + "/" + folder + ".toc")));
        EXPECT_FALSE(PathExists(work.File("..toc")));
        EXPECT_FALSE(PathExists(work.File("...toc")));
        std::filesystem::remove_all(work.File(folder));
    }
}

// Input that ends before a name came ends the prompt's line, says so and
// ends the run through its cleanup with status 1: no folder, no listing.
TEST_F(Unnamed, EndOfInputAtThePromptEndsTheRun) {
    const std::string end = std::string(kNamePrompt) + "\r\nError: No filename was entered\r\n";
    for (const std::string& input : {std::string(), std::string("\n"), std::string("\r\n\n\n")}) {
        SCOPED_TRACE(testing::PrintToString(input));
        ProgramRun run = Run({"/1", "/TOC"}, input);
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        ASSERT_GE(run.output.size(), end.size());
        EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
        EXPECT_TRUE(FolderNames(work.path()).empty());
    }
}

// A name far beyond what a file name holds still gives a folder and its listing.
TEST_F(Unnamed, AnOverlongTypedNameStillMakesAFolder) {
    const std::string typed(300, 'n');
    ProgramRun run = Run({"/1", "/TOC"}, typed + "\n");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    std::vector<std::string> folders = FolderNames(work.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(typed.compare(0, folders[0].size(), folders[0]), 0);
    EXPECT_LE(folders[0].size() + 4, 255u);
    EXPECT_TRUE(PathExists(work.File(folders[0] + "/" + folders[0] + ".toc")));
}

// Names are UTF-8 from end to end: a name typed in UTF-8 is kept as typed,
// bytes that are no UTF-8 become "_", a long name is cut between
// characters, and the file on disk, the cue sheet's FILE line, the log and
// the JSON hold the same bytes.
TEST(Utf8Names, TypedNamesGiveTheSameBytesOnDiskInTheSheetTheLogAndTheJson) {
    const std::string e = "\xC3\xA9";  // U+00E9
    std::string longName;
    for (int i = 0; i < 132; ++i) longName += e;  // 264 bytes: past the 245 a base name holds
    std::string cutName;
    for (int i = 0; i < 122; ++i) cutName += e;  // 244 bytes: the 245th would split a character
    const struct {
        const char* what;
        std::string argument;  // empty: the name is typed at the prompt
        std::string input;
        std::string name;
    } cases[] = {
        {"UTF-8 from the command line", "/NAME=Caf" + e, "", "Caf" + e},
        {"beyond ISO 8859-1", "/NAME=\xC5\x8Ckami \xE6\x97\xA5", "", "\xC5\x8Ckami \xE6\x97\xA5"},
        {"ISO 8859-1 typed", "/NAME=Caf\xE9", "", "Caf_"},
        {"a C1 control and a stray byte", "/NAME=a\xC2\x9B" + std::string("b\x80"), "", "a__b_"},
        {"UTF-8 at the prompt", "", "Caf" + e + "\n", "Caf" + e},
        {"no UTF-8 at the prompt", "", "\xFF\xFEName\n", "__Name"},
        {"cut between characters", "/NAME=" + longName, "", cutName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ScratchDir work;
        VirtualDisc disc;
        ASSERT_EQ(WriteDisc(ExactLayout({0, 300, 600}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
        OrvexCall call;
        call.arguments = {"/1"};
        if (!c.argument.empty()) call.arguments.push_back(c.argument);
        call.input = c.input;
        call.workDir = work.path();
        const ProgramRun run = RunOrvex(disc, call);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const std::string audio = "01 " + c.name + ".wav";
        const std::string data = "02 " + c.name + ".iso";
        EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{c.name});
        EXPECT_EQ(FolderNames(work.File(c.name)),
                  (std::vector<std::string>{audio, data, c.name + ".cue", c.name + ".json", c.name + ".log",
                                            c.name + ".toc"}));
        EXPECT_NE(run.output.find("Save CUE: " + c.name + ".cue\r\n"), std::string::npos) << run.output;
        const std::string folder = work.File(c.name) + "/";
        const std::string sheet = ReadFileText(folder + c.name + ".cue");
        EXPECT_NE(sheet.find("FILE \"" + audio + "\" WAVE\r\n"), std::string::npos) << sheet;
        EXPECT_NE(sheet.find("FILE \"" + data + "\" BINARY\r\n"), std::string::npos) << sheet;
        const std::string log = ReadFileText(folder + c.name + ".log");
        EXPECT_NE(log.find("  File                : " + audio + "\r\n"), std::string::npos) << log;
        const std::string json = ReadFileText(folder + c.name + ".json");
        EXPECT_NE(json.find("\"file\": \"" + audio + "\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"file\": \"" + data + "\""), std::string::npos) << json;
    }
}

}  // namespace

namespace {

using namespace vrip;
using testsupport::FolderNames;

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 4000}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    }
    ProgramRun Run(const std::string& name) {
        OrvexCall call;
        call.arguments = {"/1", "/TOC", "/NAME=" + name};
        call.workDir = work.path();
        return RunOrvex(disc, call);
    }
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    const std::string listing = disc_e2e::kShortDiscListing;
};

TEST_F(Folder, AnExistingFolderIsEnteredAndItsListingReplaced) {
    ASSERT_TRUE(std::filesystem::create_directory(work.File("Again")));
    std::ofstream(work.File("Again/Again.toc")) << "an older and much longer listing than this disc gives";
    std::ofstream(work.File("Again/other file")) << "kept";
    ProgramRun run = Run("Again");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(ReadFileText(work.File("Again/Again.toc")), listing);
    EXPECT_EQ(ReadFileText(work.File("Again/other file")), "kept");
}

// A file where the folder should be: the run says so and ends with status 1.
TEST_F(Folder, AFileInThePlaceOfTheFolderEndsTheRun) {
    std::ofstream(work.File("Taken")) << "a file";
    ProgramRun run = Run("Taken");
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Error: Unable to create image folder : "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Save TOC"), std::string::npos);
    EXPECT_EQ(ReadFileText(work.File("Taken")), "a file");
    EXPECT_EQ(FolderNames(work.path()), std::vector<std::string>{"Taken"});
}

// A listing that cannot be written is reported; a /TOC run was asked for
// nothing else, so it ends with status 1.
TEST_F(Folder, AListingThatCannotBeSavedFailsATocOnlyRun) {
    ASSERT_TRUE(std::filesystem::create_directories(work.File("Kept/Kept.toc")));
    ProgramRun run = Run("Kept");
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string end = "Error: Cannot create 'Kept.toc' file for writing : Is a directory\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(run.output.find("Save TOC"), std::string::npos);
}

// A name the HUGO-X rule leaves nothing of cannot name a folder: the run
// says how to name the image and ends before anything is made.
TEST_F(Folder, ANameTheHugoxRuleEmptiesEndsTheRun) {
    for (const char* name : {"...", "  '!' "}) {
        SCOPED_TRACE(name);
        OrvexCall call;
        call.arguments = {"/1", "/HUGOX", std::string("/NAME=") + name};
        call.workDir = work.path();
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        const std::string end = "Error: Nothing of the name is left for HUGO-X; choose one with /NAME=\r\n";
        ASSERT_GE(run.output.size(), end.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
        EXPECT_TRUE(FolderNames(work.path()).empty());
    }
}

}  // namespace
