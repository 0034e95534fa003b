// A cue sheet may come with a downloaded image, so the files its FILE lines
// name are reached only beneath the sheet's own folder: beside the sheet, in
// a folder below it, through a link that stays below it. An absolute name, a
// ".." above the folder or a link that leads out is refused, whether the
// kernel walks the name (openat2) or the layer does, one component at a time,
// where the kernel has no openat2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/regular_file.h"
#include "tests/support/stdio_capture.h"
#include "tests/virtual/layer_client.h"

namespace {

using testsupport::OpenDescriptorCount;
using vdrive::BeneathOpen;
using vtest::ScratchDir;

// The three files hold different text, so reading the opened descriptor shows which file a name
// actually reached.
const std::string kBeside = "the file beside the sheet\n";
const std::string kBelow = "the file in a folder below the sheet\n";
const std::string kSecret = "a file outside the sheet's folder\n";

// ASSERT_EQ returns only from this void helper, so the test itself carries on after a failed
// symlink.
void Link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at; }

// <root>/disc is the sheet's folder; <root>/outside holds what must stay out
// of reach.
struct Tree {
    // Members are initialised in declaration order, so root exists before disc and outside take
    // their paths from it.
    ScratchDir root;
    std::string disc = root.File("disc");
    std::string outside = root.File("outside");

    Tree() {
        mkdir(disc.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((disc + "/sub").c_str(), 0755);
        testsupport::WriteFileText(disc + "/data.iso", kBeside);
        testsupport::WriteFileText(disc + "/sub/deep.iso", kBelow);
        testsupport::WriteFileText(outside + "/secret.bin", kSecret);
        // Relative link targets resolve from the link's own folder. "../data.iso" in sub comes
        // back to disc, while "../../outside/secret.bin" in sub climbs to the root and then into
        // outside.
        Link("data.iso", disc + "/to-beside");
        Link("../data.iso", disc + "/sub/up-to-beside");
        Link("sub", disc + "/to-sub");
        Link(outside + "/secret.bin", disc + "/to-outside-absolute");
        Link("../outside/secret.bin", disc + "/to-outside");
        Link("../outside", disc + "/to-outside-folder");
        Link("../../outside/secret.bin", disc + "/sub/climbs-out");
        // This target is absolute, so following it leaves the folder even though it is a /proc
        // link.
        Link("/proc/self/cwd", disc + "/to-proc");
        // The link names itself, so resolving it never ends.
        Link("loop", disc + "/loop");
        mkfifo((disc + "/fifo").c_str(), 0600);
    }
    // '@' at the start of a name stands for the root's path.
    std::string Name(const std::string& name) const {
        // For example, "@/disc/data.iso" becomes "<root>/disc/data.iso". An empty name, or one
        // without a leading '@', is returned unchanged.
        return !name.empty() && name[0] == '@' ? root.path() + name.substr(1) : name;
    }
};

struct ReachCase {
    const char* label;
    const char* name;
    BeneathOpen result;
    std::string what;  // Opened: the file's bytes; Missing, Refused: the reason
};

// gtest prints a parameter through PrintTo, so a failing case shows its label instead of the
// struct's raw bytes.
void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.label; }

// Outside cases carry no expected text because their error is not compared. An absolute name is
// refused even when it points into the folder itself, while ".." is accepted as long as the walk
// stays below the folder.
const ReachCase kReachCases[] = {
    {"Beside", "data.iso", BeneathOpen::Opened, kBeside},
    {"DotFirst", "./data.iso", BeneathOpen::Opened, kBeside},
    {"Below", "sub/deep.iso", BeneathOpen::Opened, kBelow},
    {"DoubledSlash", "sub//deep.iso", BeneathOpen::Opened, kBelow},
    {"DownAndUpAgain", "sub/../data.iso", BeneathOpen::Opened, kBeside},
    {"LinkBeside", "to-beside", BeneathOpen::Opened, kBeside},
    {"LinkBelowThatClimbsToTheFolder", "sub/up-to-beside", BeneathOpen::Opened, kBeside},
    {"ThroughAFolderLink", "to-sub/deep.iso", BeneathOpen::Opened, kBelow},
    {"AbsoluteIntoTheFolderItself", "@/disc/data.iso", BeneathOpen::Outside, ""},
    {"AbsoluteOutside", "@/outside/secret.bin", BeneathOpen::Outside, ""},
    {"SystemFile", "/etc/passwd", BeneathOpen::Outside, ""},
    {"UpAndOut", "../outside/secret.bin", BeneathOpen::Outside, ""},
    {"DownThenUpAndOut", "sub/../../outside/secret.bin", BeneathOpen::Outside, ""},
    {"ManyUps", "../../../../../../../../etc/passwd", BeneathOpen::Outside, ""},
    {"LinkToAnAbsoluteName", "to-outside-absolute", BeneathOpen::Outside, ""},
    {"LinkUpAndOut", "to-outside", BeneathOpen::Outside, ""},
    {"ThroughALinkToAnOutsideFolder", "to-outside-folder/secret.bin", BeneathOpen::Outside, ""},
    {"LinkBelowThatClimbsOut", "sub/climbs-out", BeneathOpen::Outside, ""},
    {"LinkIntoProc", "to-proc/data.iso", BeneathOpen::Outside, ""},
    {"Missing", "gone.bin", BeneathOpen::Missing, "No such file or directory"},
    {"MissingBelow", "sub/gone.bin", BeneathOpen::Missing, "No such file or directory"},
    {"LinkLoop", "loop", BeneathOpen::Refused, "Too many levels of symbolic links"},
    {"AFolder", "sub", BeneathOpen::Refused, "a folder, not a regular file"},
    {"TheFolderItself", ".", BeneathOpen::Refused, "a folder, not a regular file"},
    {"AFileAsAFolder", "data.iso/x", BeneathOpen::Refused, "Not a directory"},
    {"AFileWithATrailingSlash", "data.iso/", BeneathOpen::Refused, "Not a directory"},
    {"AFifo", "fifo", BeneathOpen::Refused, "a FIFO, not a regular file"},
};

// Each case in kReachCases runs once through openat2 and once through the component-by-component
// walk.
enum class Method { Openat2, Walk };

class FileReach : public ::testing::TestWithParam<std::tuple<ReachCase, Method>> {};

TEST_P(FileReach, StaysBeneathTheFolder) {
    const auto& [c, method] = GetParam();
    Tree tree;
    // O_DIRECTORY makes the open fail unless disc is a folder. This descriptor is the base that
    // every name is resolved against.
    const int folder = open(tree.disc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The count is taken after folder is opened. By the check at the end, fd has been closed, so
    // any extra descriptor must be one the call left open.
    const std::size_t before = OpenDescriptorCount();
    // Starting at -7 lets the failure branch show that the call itself wrote -1 into fd.
    int fd = -7;
    std::string error;
    const std::string name = tree.Name(c.name);
    const BeneathOpen result = method == Method::Openat2
                                   ? vdrive::OpenRegularFileBeneath(folder, name, fd, error)
                                   : vdrive::OpenRegularFileBeneathByWalk(folder, name, fd, error);
    EXPECT_EQ(result, c.result) << error;
    if (result == BeneathOpen::Opened) {
        ASSERT_GE(fd, 0);
        // Every file is shorter than 256 bytes, so after the resize `bytes` holds exactly the
        // file's content. A failed pread resizes it to empty.
        std::string bytes(256, '\0');
        const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? std::size_t(n) : 0);
        EXPECT_EQ(bytes, c.what);
        close(fd);
    } else {
        EXPECT_EQ(fd, -1);
        // Only Missing and Refused cases carry an expected message.
        if (c.result != BeneathOpen::Outside) {
            EXPECT_EQ(error, c.what);
        }
    }
    // This holds both after a successful open (fd already closed) and after a failure. It
    // therefore also covers the folders the walk opens on its way through a name.
    EXPECT_EQ(OpenDescriptorCount(), before) << "the walk leaves nothing open";
    close(folder);
}

// Combine pairs the 27 cases with both methods, giving 54 tests.
INSTANTIATE_TEST_SUITE_P(Names, FileReach,
                         ::testing::Combine(::testing::ValuesIn(kReachCases),
                                            ::testing::Values(Method::Openat2, Method::Walk)),
                         [](const ::testing::TestParamInfo<std::tuple<ReachCase, Method>>& info) {
                             // Test names look like "LinkLoop_Walk" or "Beside_Openat2".
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == Method::Openat2 ? "_Openat2" : "_Walk");
                         });

// A link met late in a long chain still counts against the limit, and a
// chain just within it is followed.
TEST(FileReachWalk, FortyLinksAreFollowedAndTheFortyFirstIsNot) {
    Tree tree;
    // chain1 points to data.iso and each chainN points to chain(N-1). Opening chain40 follows 40
    // links; chain41 needs 41.
    for (int i = 1; i <= 41; ++i)
        Link(i == 1 ? "data.iso" : "chain" + std::to_string(i - 1), tree.disc + "/chain" + std::to_string(i));
    const int folder = open(tree.disc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const bool walk : {false, true}) {
        int fd = -1;
        std::string error;
        // Both functions have the same signature, so the conditional yields one function pointer.
        // The pass with false tests openat2 and the pass with true tests the walk.
        const auto openBeneath = walk ? vdrive::OpenRegularFileBeneathByWalk : vdrive::OpenRegularFileBeneath;
        EXPECT_EQ(openBeneath(folder, "chain40", fd, error), BeneathOpen::Opened) << walk << ": " << error;
        if (fd >= 0) close(fd);
        // Both methods must refuse the 41st link with the same text as the self-referencing loop.
        EXPECT_EQ(openBeneath(folder, "chain41", fd, error), BeneathOpen::Refused) << walk;
        EXPECT_EQ(error, "Too many levels of symbolic links") << walk;
    }
    close(folder);
}

// A single Mode 1 track of 2048-byte sectors that starts at the beginning of its file.
const std::string kTrackLines = "  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";

struct SheetCase {
    const char* label;
    std::string sheet;  // '@' stands for the root's path
    std::string error;  // empty: the disc loads and its one sector is `content`
    std::string content;
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.label; }

const std::string kOutsideLine2 = "line 2: FILE names a file outside the cue sheet's folder";

// "OtherLetterCase" loads data.iso under an upper-case name, yet the upper-case name of the link
// that leads out is still refused. In "SecondFileOutside" the fourth line is the second FILE line.
const SheetCase kSheetCases[] = {
    {"Beside", "FILE \"data.iso\" BINARY\r\n" + kTrackLines, "", kBeside},
    {"InAFolderBelow", "FILE \"sub/deep.iso\" BINARY\r\n" + kTrackLines, "", kBelow},
    {"OtherLetterCase", "FILE \"DATA.ISO\" BINARY\r\n" + kTrackLines, "", kBeside},
    {"Absolute", "REM from elsewhere\r\nFILE \"@/outside/secret.bin\" BINARY\r\n" + kTrackLines, kOutsideLine2, ""},
    {"AbsoluteIntoItsOwnFolder", "REM\r\nFILE \"@/disc/data.iso\" BINARY\r\n" + kTrackLines, kOutsideLine2, ""},
    {"UpAndOut", "REM\r\nFILE \"../outside/secret.bin\" BINARY\r\n" + kTrackLines, kOutsideLine2, ""},
    {"LinkThatLeadsOut", "REM\r\nFILE \"to-outside\" BINARY\r\n" + kTrackLines, kOutsideLine2, ""},
    // The name differs in letter case from a link that leads out.
    {"OtherLetterCaseOfALinkThatLeadsOut", "REM\r\nFILE \"TO-OUTSIDE\" BINARY\r\n" + kTrackLines, kOutsideLine2, ""},
    // The first file is fine: what was opened for it is closed again.
    {"SecondFileOutside",
     "FILE \"data.iso\" BINARY\r\n" + kTrackLines + "FILE \"../outside/secret.bin\" BINARY\r\n" +
         "  TRACK 02 MODE1/2048\r\n    INDEX 01 00:00:00\r\n",
     "line 4: FILE names a file outside the cue sheet's folder", ""},
};

class SheetFileReach : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetFileReach, OutsideTheFolderIsRefusedWithTheLine) {
    const SheetCase& c = GetParam();
    Tree tree;
    std::string sheet = c.sheet;
    // The search restarts from the beginning after each replacement, so every '@' in the sheet
    // becomes the root's path.
    for (std::size_t at; (at = sheet.find('@')) != std::string::npos;) sheet.replace(at, 1, tree.root.path());
    ASSERT_TRUE(testsupport::WriteFileText(tree.disc + "/Game.cue", sheet));
    // Counting before the load means the final comparison, made after CloseDiscImage, catches
    // descriptors kept by either a good or a failed load.
    const std::size_t before = OpenDescriptorCount();
    vdrive::DiscImage image;
    std::string error;
    const bool loaded = vdrive::LoadDiscImage(tree.disc + "/Game.cue", image, error);
    if (c.error.empty()) {
        ASSERT_TRUE(loaded) << error;
        ASSERT_EQ(image.extents.size(), 1u);
        std::string bytes(c.content.size(), '\0');
        // The one extent's descriptor is read from offset 0 for the length of the expected text,
        // which shows which file the FILE name reached.
        EXPECT_EQ(pread(image.extents[0].fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        EXPECT_EQ(bytes, c.content);
    } else {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, c.error);
        // After a failure the image keeps no descriptor, including the one opened for the first
        // file in "SecondFileOutside".
        EXPECT_TRUE(image.fds.empty());
    }
    // This is called on failed loads too, so the descriptor count is checked the same way in both
    // branches.
    vdrive::CloseDiscImage(image);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetFileReach, ::testing::ValuesIn(kSheetCases),
                         [](const ::testing::TestParamInfo<SheetCase>& info) { return info.param.label; });

// Through the layer a refused sheet gives a drive without a disc and says
// why on standard error, naming the line and not the file it reached for.
TEST(SheetFileReachLayer, AFileOutsideLeavesADriveWithoutADisc) {
    Tree tree;
    ASSERT_TRUE(testsupport::WriteFileText(tree.disc + "/Game.cue",
                                           "FILE \"" + tree.outside + "/secret.bin\" BINARY\r\n" + kTrackLines));
    testsupport::StderrCapture stderrText;
    vtest::Layer layer(tree.disc + "/Game.cue");
    layer.SupportInfo();
    // The message names the sheet and its line, not the secret file the sheet reached for.
    EXPECT_EQ(stderrText.Finish(), "ORVEX_VIRTUAL_DISC: " + tree.disc +
                                       "/Game.cue: line 1: FILE names a file outside the cue sheet's folder\n");
    // TEST UNIT READY (opcode 0x00) fails with sense key 2, NOT READY, and ASC 0x3A, medium not
    // present.
    const vtest::Outcome tur = layer.Exec({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(tur.status, aspi::SS_ERR);
    EXPECT_EQ(tur.key(), 2);
    EXPECT_EQ(tur.asc(), 0x3A);
}

}  // namespace
