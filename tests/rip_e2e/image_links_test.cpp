// Something left at a name the image is written under: a link to a file or
// folder outside the image folder, a second name of an outside file, a FIFO.
// That file of the image is refused with the system's reason, the link stays
// as it was, and nothing outside the image folder changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using vrip::DiscFixture;
using vrip::PathExists;
using vrip::ReadFileBytes;
using vrip::ReadFileText;

enum class InTheWay : std::uint8_t {
    Link,          // a symbolic link to the outside file (or, at the folder's name, the outside folder)
    DanglingLink,  // a symbolic link to a name outside that does not exist yet
    HardLink,      // a second name of the outside file
    Fifo,
};

struct InTheWayCase {
    const char* name;
    const char* at;  // relative to the rip folder; "Game" is the image folder's own name
    InTheWay kind;
    std::string message;  // a line of the output
    bool lastLine;        // the run ends with that line
    int exitStatus;
    std::vector<const char*> whole;  // image files that are complete afterwards
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

const char kOutsideText[] = "Kept outside the image.\n";

// The folder outside the image: one file that must stay as it is.
struct Outside {
    std::string folder;
    std::string file;
    std::string missing;  // a name there that must not come into being
    explicit Outside(const DiscFixture& f)
        : folder(f.dir.File("outside")), file(folder + "/kept.bin"), missing(folder + "/new.bin") {
        mkdir(folder.c_str(), 0755);
        testsupport::WriteFileText(file, kOutsideText);
    }
};

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

class ImageFileInTheWay : public testing::TestWithParam<InTheWayCase> {};

TEST_P(ImageFileInTheWay, IsRefusedAndNothingOutsideChanges) {
    const InTheWayCase& c = GetParam();
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    const Outside outside(f);
    const std::string at = f.ripDir + "/" + c.at;
    const bool atFolder = std::string(c.at) == "Game";
    if (!atFolder) {
        ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
    }
    std::string target;
    switch (c.kind) {
    case InTheWay::Link:
        target = atFolder ? outside.folder : outside.file;
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
        break;
    case InTheWay::DanglingLink:
        target = outside.missing;
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
        break;
    case InTheWay::HardLink: ASSERT_EQ(link(outside.file.c_str(), at.c_str()), 0); break;
    case InTheWay::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
    }

    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});

    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    if (c.lastLine) {
        ASSERT_GE(run.output.size(), c.message.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - c.message.size()), c.message) << run.output;
    } else {
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    if (std::string(c.at).ends_with(".toc")) {
        EXPECT_EQ(run.output.find("Save TOC"), std::string::npos) << run.output;
    }
    EXPECT_EQ(ReadFileText(outside.file), kOutsideText);
    EXPECT_FALSE(PathExists(outside.missing));
    EXPECT_EQ(testsupport::FolderNames(outside.folder), (std::vector<std::string>{"kept.bin"}));
    struct stat info {};
    ASSERT_EQ(lstat(at.c_str(), &info), 0);
    if (!target.empty()) {
        EXPECT_EQ(LinkTarget(at), target);
    }
    if (c.kind == InTheWay::HardLink) {
        EXPECT_EQ(info.st_nlink, 2u);
    }
    if (c.kind == InTheWay::Fifo) {
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }

    const char* const tracks[] = {"01 Game.wav", "02 Game.iso", "03 Game.wav"};
    for (const char* name : c.whole) {
        bool checked = false;
        for (std::size_t i = 0; i < 3; ++i)
            if (std::string(name) == tracks[i]) {
                EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", name)) == rip::RippedTrackFile(f.disc, i)) << name;
                checked = true;
            }
        if (!checked) {
            EXPECT_FALSE(ReadFileText(f.ImageFile("Game", name)).empty()) << name;
        }
    }
}

const char kLoop[] = "Too many levels of symbolic links";
// The same reason where the line is re-flowed at 80 columns.
const char kLoopWrapped[] = "Too many levels of\r\nsymbolic links";

INSTANTIATE_TEST_SUITE_P(
    Rip, ImageFileInTheWay,
    testing::Values(
        InTheWayCase{"FolderLink",
                     "Game",
                     InTheWay::Link,
                     std::string("Error: Unable to create image folder : ") + kLoop + "\r\n",
                     true,
                     1,
                     {}},
        InTheWayCase{"DanglingFolderLink",
                     "Game",
                     InTheWay::DanglingLink,
                     std::string("Error: Unable to create image folder : ") + kLoop + "\r\n",
                     true,
                     1,
                     {}},
        // The rip goes on without its listing and fails at its end.
        InTheWayCase{"TocListingLink",
                     "Game/Game.toc",
                     InTheWay::Link,
                     "Error: Cannot create 'Game.toc' file for writing : Too many levels of symbolic\r\nlinks\r\n",
                     false,
                     1,
                     {"Game.cue", "01 Game.wav", "02 Game.iso", "03 Game.wav"}},
        InTheWayCase{"TocListingHardLink",
                     "Game/Game.toc",
                     InTheWay::HardLink,
                     "Error: Cannot create 'Game.toc' file for writing : Too many links\r\n",
                     false,
                     1,
                     {"Game.cue", "01 Game.wav", "02 Game.iso", "03 Game.wav"}},
        InTheWayCase{"CueSheetLink",
                     "Game/Game.cue",
                     InTheWay::Link,
                     std::string("Save CUE: Game.cue\r\n\r\nError: Cannot create file for writing : ") + kLoop + "\r\n",
                     true,
                     1,
                     {"Game.toc"}},
        InTheWayCase{"CueSheetFifo",
                     "Game/Game.cue",
                     InTheWay::Fifo,
                     "Save CUE: Game.cue\r\n\r\nError: Cannot create file for writing : No such device or address\r\n",
                     true,
                     1,
                     {"Game.toc"}},
        InTheWayCase{"TrackFileLink",
                     "Game/02 Game.iso",
                     InTheWay::Link,
                     std::string("Error: Cannot create file (02 Game.iso) for writing : ") + kLoopWrapped + "\r\n",
                     true,
                     1,
                     {"Game.toc", "Game.cue", "01 Game.wav"}},
        InTheWayCase{"TrackFileDanglingLink",
                     "Game/01 Game.wav",
                     InTheWay::DanglingLink,
                     std::string("Error: Cannot create file (01 Game.wav) for writing : ") + kLoopWrapped + "\r\n",
                     true,
                     1,
                     {"Game.toc", "Game.cue"}},
        InTheWayCase{"TrackFileHardLink",
                     "Game/03 Game.wav",
                     InTheWay::HardLink,
                     "Error: Cannot create file (03 Game.wav) for writing : Too many links\r\n",
                     true,
                     1,
                     {"Game.toc", "Game.cue", "01 Game.wav", "02 Game.iso"}}),
    [](const testing::TestParamInfo<InTheWayCase>& info) { return std::string(info.param.name); });

}  // namespace
