/*
 * Tests how image and track files get their names and where they are written. Names are made safe
 * by the general rule and the HUGO-X rule, and the base name is settled from /NAME=, the CD-TEXT
 * album title or a console prompt. Track file names are built for each flavour, the audio
 * extension is chosen, planned entries are named, and the image folder is created and entered.
 * Several tests share the global `imageBaseName`, so they clear it through `BaseNameReset`. The
 * folder test calls `AdoptBaseName`, then `MakeBaseNameSafe`, then `EnterImageFolder`.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "disc/cd_text.h"
#include "disc_test_support.h"
#include "output/naming.h"
#include "output/output_settings.h"
#include "tests/support/scratch_files.h"

namespace {

// Copies the text into a file-name-sized buffer, runs the rule on it in place and returns the
// buffer up to its first NUL. Text longer than the buffer is cut by snprintf before the rule sees
// it.
std::string Sanitized(void (*rule)(char*), const std::string& text) {
    char buffer[kFileNameCapacity] = {};
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    rule(buffer);
    return buffer;
}

// The table shows four characters turning into '-' (backslash, slash, colon, pipe) and five into
// '_' (star, question mark, quote, less, greater). Tabs, dots, bytes above 0x7F and the empty
// string are left as they are.
TEST(SanitizeFileName, ReplacesTheNineCharactersInPlace) {
    const std::pair<const char*, const char*> cases[] = {
        {"A:B/C?", "A-B-C_"},
        {"Space: Quest / Part 2?", "Space- Quest - Part 2_"},
        {"\\/:|*?\"<>", "----_____"},
        {"Tab\there, dots... and \xE9", "Tab\there, dots... and \xE9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Sanitized(SanitizeFileName, in), out) << in;
}

// Spaces, dots, apostrophes, '!' and bytes above 0x7F are dropped, '&' gives '-', and the result
// stops at 32 characters. In the alphabet case the spaces go first, so the first 32 letters and
// digits remain and "789" is cut.
TEST(SanitizeHugoxName, KeepsLettersDigitsHyphensAndParentheses) {
    const std::pair<std::string, std::string> cases[] = {
        {"Dracula X (J)", "DraculaX(J)"},
        {"Rock & Roll 2", "Rock-Roll2"},
        {"Ys.IV'! \xE9t\xE9", "YsIVt"},
        {std::string(40, 'a'), std::string(32, 'a')},
        {std::string(32, 'b'), std::string(32, 'b')},
        {"        ", ""},
        {"A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 1 2 3 4 5 6 7 8 9", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Sanitized(SanitizeHugoxName, in), out) << in;
}

// Restores the base name state a test changed.
struct BaseNameReset {
    // Clearing the first byte leaves the global name empty, so the next test starts as if no name
    // had been adopted.
    ~BaseNameReset() { imageBaseName[0] = '\0'; }
};

// Under the general rule "." and ".." become one underscore per dot, while "..." is kept. Under
// the HUGO-X rule, names that lose every character are refused, the error is printed and the name
// is left empty.
TEST(MakeBaseNameSafe, DotNamesBecomeOrdinaryNamesAndANameTheHugoxRuleEmptiesIsRefused) {
    BaseNameReset reset;
    const std::string kNothingLeft = "Error: Nothing of the name is left for HUGO-X; choose one with /NAME=\r\n";
    const struct {
        const char* in;
        bool hugox;
        const char* out;
        bool kept;
    } cases[] = {
        {".", false, "_", true},
        {"..", false, "__", true},
        {"...", false, "...", true},
        {"a.b", false, "a.b", true},
        {"Space: Quest / Part 2?", false, "Space- Quest - Part 2_", true},
        {"Dracula X (J)", true, "DraculaX(J)", true},
        {"A/B", true, "A-B", true},  // the general rule runs first
        {"   ", false, "   ", true},
        {"...", true, "", false},
        {"   ", true, "", false},
        {"\xE3\x83\x89\xE3\x83\xA9 !'.", true, "", false},  // a title of bytes the rule removes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The returned pointer is checked below to be the global buffer itself, not a copy.
        const char* name = AdoptBaseName(c.in);
        StdoutCapture capture;
        EXPECT_EQ(MakeBaseNameSafe(c.hugox), c.kept);
        // The error is printed only when the name is refused; a kept name prints nothing.
        EXPECT_EQ(capture.Finish(), c.kept ? "" : kNothingLeft);
        EXPECT_STREQ(imageBaseName, c.out);
        EXPECT_EQ(name, imageBaseName);
    }
}

// The prompt is printed once, even when several empty lines are entered after it.
const std::string kNamePrompt =
    "No base filename for the image was specified at the prompt and the disc could\r\n"
    "not be identified as a valid PC Engine/TurboGrafx-16 CD-ROM game.\r\n\r\n"
    "Enter a filename now:> ";

// End of input at the prompt ends the prompt's line and says why the run ends.
const std::string kNoFilename = "\r\nError: No filename was entered\r\n";

// A null `nameOption` means no /NAME= was given, and a null `albumTitle` means no CD-TEXT album is
// passed at all.
struct SettleCase {
    const char* name;
    const char* nameOption;  // /NAME= value, or none
    const char* albumTitle;  // CD-TEXT album title, or none for no CD-TEXT
    std::string input;
    bool settled;
    std::string baseName;
    std::string console;
};

// A non-empty /NAME= wins, then a non-empty album title, then a line typed at the prompt. Empty
// lines are skipped, and a last line without a line end still counts. End of input with no name
// returns null and adds the "No filename" error.
TEST(SettleBaseName, FirstSourceThatGivesANameWins) {
    BaseNameReset reset;
    const SettleCase cases[] = {
        {"/NAME= before CD-TEXT", "My Disc", "Album", "", true, "My Disc", ""},
        {"CD-TEXT album title", nullptr, "Album", "", true, "Album", ""},
        {"empty /NAME= names nothing", "", "Album", "", true, "Album", ""},
        {"empty album title: the prompt", nullptr, "", "Typed Name\n", true, "Typed Name", kNamePrompt},
        {"the prompt, LF line end", nullptr, nullptr, "My Game\n", true, "My Game", kNamePrompt},
        {"the prompt, CR LF line end", nullptr, nullptr, "My Game\r\n", true, "My Game", kNamePrompt},
        {"Enter alone waits again without a second prompt", nullptr, nullptr, "\n\r\n\nLate\n", true, "Late",
         kNamePrompt},
        {"a last line without its line end", nullptr, nullptr, "Unfinished", true, "Unfinished", kNamePrompt},
        {"end of input at the prompt", nullptr, nullptr, "", false, "", kNamePrompt + kNoFilename},
        {"end of input after Enter alone", nullptr, nullptr, "\n\n", false, "", kNamePrompt + kNoFilename},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        imageBaseName[0] = '\0';
        // The option is passed as a pointer into a local copy, so the case table's literal is
        // never handed over directly.
        std::string option = c.nameOption != nullptr ? c.nameOption : "";
        const char* nameOption = c.nameOption != nullptr ? option.data() : nullptr;
        CdTextAlbum album{};
        if (c.albumTitle != nullptr) std::snprintf(album.title, sizeof album.title, "%s", c.albumTitle);
        StdinFeed input(c.input);
        StdoutCapture capture;
        const char* settled = SettleBaseName(nameOption, c.albumTitle != nullptr ? &album : nullptr);
        EXPECT_EQ(settled != nullptr, c.settled);
        EXPECT_EQ(capture.Finish(), c.console);
        if (c.settled) {
            EXPECT_EQ(settled, imageBaseName);
            EXPECT_EQ(std::string(imageBaseName), c.baseName);
        }
    }
}

// After a match the name in use points at the global buffer. Settling then returns that name
// unchanged, ignores the album title and prints nothing.
TEST(SettleBaseName, ADatabaseTitleReplacesNameOptionAndAlbum) {
    BaseNameReset reset;
    char option[] = "Other";
    const char* nameInUse = option;
    // As the identification stage does on a match.
    nameInUse = AdoptBaseName("Fighting Street (J)");
    CdTextAlbum album{};
    std::snprintf(album.title, sizeof album.title, "Album");
    StdoutCapture capture;
    const char* settled = SettleBaseName(nameInUse, &album);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_STREQ(settled, "Fighting Street (J)");
}

// A 400-character option is cut to exactly `kMaxBaseNameLength`. With the longest suffix,
// "-HUGOX.cue", added, the name still fits `kMaxFileNameLength`.
TEST(SettleBaseName, AnOverlongNameIsCutToLeaveRoomForItsSuffixes) {
    BaseNameReset reset;
    std::string option(400, 'n');
    ASSERT_NE(SettleBaseName(option.data(), nullptr), nullptr);
    EXPECT_EQ(std::strlen(imageBaseName), kMaxBaseNameLength);
    EXPECT_LE(std::strlen(imageBaseName) + std::strlen("-HUGOX.cue"), kMaxFileNameLength);
}

// `discTracks` stays zero except in the Bin cases, where the disc's track count picks the name's
// form.
struct TrackNameCase {
    NameFlavour flavour;
    const char* base;
    const char* audioExt;
    std::uint8_t track;
    bool audio;
    const char* title;
    std::string expected;
    std::uint8_t discTracks = 0;
};

// Standard gives "NN title" or "NN base", with ".iso" for data and the audio extension for audio;
// an empty title falls back to the base name and is sanitized. Pcep gives the number alone, and
// Hugox gives "base-NN". The 300-character title is cut to fit: 3 + (max − 7) + 4 = max. Bin
// writes "(Track 1)" on a 2-track disc and "(Track 03)" on a 12-track one.
TEST(FormatTrackFileName, EveryFlavourNamesItsTracks) {
    const std::string longTitle(300, 't');
    const std::string longBase(kMaxBaseNameLength, 'b');
    const TrackNameCase cases[] = {
        {NameFlavour::Standard, "Dracula X (J)", ".wav", 1, false, nullptr, "01 Dracula X (J).iso"},
        {NameFlavour::Standard, "Dracula X (J)", ".wav", 2, true, nullptr, "02 Dracula X (J).wav"},
        {NameFlavour::Standard, "Dracula X (J)", ".ape", 2, true, "", "02 Dracula X (J).ape"},
        {NameFlavour::Standard, "Album", ".wav", 2, true, "Opening Theme", "02 Opening Theme.wav"},
        {NameFlavour::Standard, "Album", ".mp3", 3, true, "A:B?", "03 A-B_.mp3"},
        {NameFlavour::Standard, "Album", ".wav", 12, false, "Data Title", "12 Data Title.iso"},
        {NameFlavour::Pcep, "Ignored", ".mp3", 1, false, "Ignored", "01.iso"},
        {NameFlavour::Pcep, "Ignored", ".mp3", 22, true, nullptr, "22.mp3"},
        // The names the HUGO-X cue sheet gives its tracks.
        {NameFlavour::Hugox, "DraculaX(J)", ".mp3", 1, false, nullptr, "DraculaX(J)-01.iso"},
        {NameFlavour::Hugox, "DraculaX(J)", ".mp3", 2, true, "CD-TEXT title", "DraculaX(J)-02.mp3"},
        {NameFlavour::Standard, "Album", ".wav", 5, true, longTitle.c_str(),
         "05 " + std::string(kMaxFileNameLength - 7, 't') + ".wav"},
        {NameFlavour::Standard, longBase.c_str(), ".wav", 99, false, nullptr, "99 " + longBase + ".iso"},
        // The preservation layout names files as redump.org does; a disc's only track is named after the disc.
        {NameFlavour::Bin, "Game (Japan)", ".wav", 1, false, "Title", "Game (Japan).bin", 1},
        {NameFlavour::Bin, "Game (Japan)", ".wav", 1, true, nullptr, "Game (Japan) (Track 1).bin", 2},
        {NameFlavour::Bin, "Game (Japan)", ".wav", 3, true, nullptr, "Game (Japan) (Track 03).bin", 12},
        {NameFlavour::Bin, longBase.c_str(), ".wav", 1, true, nullptr, longBase + ".bin", 1},
    };
    for (const TrackNameCase& c : cases) {
        const TrackNaming naming{c.flavour, c.base, c.audioExt, c.discTracks};
        char out[kFileNameCapacity];
        // Filling the buffer with 'X' makes a missing terminator show up as trailing X's in the
        // comparison below.
        std::memset(out, 'X', sizeof out);
        FormatTrackFileName(out, naming, c.track, c.audio, c.title);
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_LE(std::strlen(out), kMaxFileNameLength);
    }
}

// Setting `apeOutput` alone gives ".ape" and `mp3Output` alone gives ".mp3". HUGO-X with MP3
// selects the Hugox flavour, and PCEP alone selects Pcep.
TEST(AudioExtension, ChosenByTheOutputFlavour) {
    OutputSettings s{};
    ChooseAudioExtension(s);
    EXPECT_STREQ(audioExtension, ".wav");
    s.apeOutput = true;
    ChooseAudioExtension(s);
    EXPECT_STREQ(audioExtension, ".ape");
    s.apeOutput = false;
    s.mp3Output = true;
    ChooseAudioExtension(s);
    EXPECT_STREQ(audioExtension, ".mp3");
    // Resets the global extension to ".wav", the value seen with default settings.
    audioExtension = ".wav";

    OutputSettings f{};
    EXPECT_EQ(NameFlavourOf(f), NameFlavour::Standard);
    f.hugoxOutput = f.mp3Output = true;
    EXPECT_EQ(NameFlavourOf(f), NameFlavour::Hugox);
    f.hugoxOutput = false;
    f.pcepOutput = true;
    EXPECT_EQ(NameFlavourOf(f), NameFlavour::Pcep);
}

// Only the entries the track plan filled get a name; the CD-TEXT titles go
// by plan position.
TEST(NameTrackFiles, NamesThePlannedEntriesOnly) {
    // Three entries with `plannedTracks` of 2: the third entry is not named although a title
    // exists for it. The first entry has no title and takes the base name.
    TrackEntry entries[3] = {};
    entries[0].trackNumber = 1;
    entries[0].modeCode = kModeMode1;
    entries[1].trackNumber = 2;
    entries[1].modeCode = kModeAudio;
    CdTextTrack titles[3] = {};
    std::snprintf(titles[1].title, sizeof titles[1].title, "Opening");
    std::snprintf(titles[2].title, sizeof titles[2].title, "Unplanned");
    CdTextAlbum album{};
    album.tracks = titles;
    DiscInfo disc{};
    disc.lastTrack = 3;
    disc.cdText = &album;
    disc.plan = entries;
    disc.plannedTracks = 2;
    NameTrackFiles(disc, TrackNaming{NameFlavour::Standard, "Game", ".ape"});
    EXPECT_STREQ(entries[0].fileName, "01 Game.iso");
    EXPECT_STREQ(entries[1].fileName, "02 Opening.ape");
    EXPECT_STREQ(entries[2].fileName, "");
}

// Runs a test in a fresh temporary directory and returns to where it started.
class ImageFolderTest : public ::testing::Test {
protected:
    // Returns the current directory, or an empty string if getcwd fails.
    std::string Here() {
        char cwd[4096];
        return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    }
    // `root_` is declared after `scratch_`, so it binds to a path that has already been built.
    testsupport::CurrentScratchDir scratch_;
    const std::string& root_ = scratch_.path();
};

TEST_F(ImageFolderTest, CreatesTheFolderAndMakesItCurrent) {
    StdoutCapture capture;
    EXPECT_TRUE(EnterImageFolder("Deden no Den (J)"));
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(Here(), root_ + "/Deden no Den (J)");
}

// An existing folder is entered as it is, and the file already inside it is still there.
TEST_F(ImageFolderTest, ReusesAnExistingFolder) {
    ASSERT_EQ(mkdir("Game", 0755), 0);
    ASSERT_EQ(std::system("touch Game/old.wav"), 0);
    EXPECT_TRUE(EnterImageFolder("Game"));
    EXPECT_EQ(Here(), root_ + "/Game");
    EXPECT_EQ(access("old.wav", F_OK), 0);
}

// A plain file at the name makes creation fail. The message carries the system's error text, and
// the current directory does not change.
TEST_F(ImageFolderTest, AFileInTheWayIsReportedWithTheSystemsText) {
    ASSERT_EQ(std::system("touch Blocked"), 0);
    StdoutCapture capture;
    EXPECT_FALSE(EnterImageFolder("Blocked"));
    EXPECT_EQ(capture.Finish(), "Error: Unable to create image folder : File exists\r\n");
    EXPECT_EQ(Here(), root_);
}

// A link at the folder's name, to a folder or to nothing, is neither entered
// nor replaced, and nothing is made where it points.
TEST_F(ImageFolderTest, ALinkAtTheNameIsNotFollowed) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "Linked"), 0);
    ASSERT_EQ(symlink("elsewhere/missing", "Dangling"), 0);
    // Both a link to a real folder and a dangling link are refused with the same message, and each
    // stays a link afterwards.
    for (const char* name : {"Linked", "Dangling"}) {
        StdoutCapture capture;
        EXPECT_FALSE(EnterImageFolder(name)) << name;
        EXPECT_EQ(capture.Finish(), "Error: Unable to create image folder : Too many levels of symbolic links\r\n");
        EXPECT_EQ(Here(), root_);
        struct stat info {};
        ASSERT_EQ(lstat(name, &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
    }
    // The dangling link's target was not created by following it.
    EXPECT_NE(access("elsewhere/missing", F_OK), 0);
}

// Each pass first returns to the scratch root, because a successful `EnterImageFolder` changes the
// current directory. The underscored name must then lie directly under the root.
TEST_F(ImageFolderTest, DotNamesMadeSafeStayInsideTheStartingFolder) {
    BaseNameReset reset;
    for (const char* name : {".", ".."}) {
        ASSERT_EQ(chdir(root_.c_str()), 0);
        AdoptBaseName(name);
        MakeBaseNameSafe(false);
        ASSERT_TRUE(EnterImageFolder(imageBaseName));
        EXPECT_EQ(Here(), root_ + "/" + std::string(std::strlen(name), '_'));
    }
}

}  // namespace
