// Self-removal: by the resolved path, whatever characters it holds, and never
// of a file that is not the helper's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include "tests/reboot/helper_run.h"

namespace {

// Each name is a piece of one of the odd file names below, split at blanks or quotes, plus
// REBOOT.EXE and -rf. A removal that split, quoted wrongly or expanded the path would hit one of
// these files, and the checks at the end see its contents changed or gone.
const std::set<std::string> kDecoys = {"with", "space", "it", "a", "e", "hi", "REBOOT.EXE", "two", "lines", "-rf"};

struct NameCase {
    const char* name;
    const char* folder;
    const char* file;
};

class RebootOddPath : public testing::TestWithParam<NameCase> {};

// Run without a terminal (answer No): only the helper's own file may go, and
// nothing may appear, neither beside it nor in the folders around it.
TEST_P(RebootOddPath, RemovesExactlyItsOwnFile) {
    const NameCase& c = GetParam();
    ScratchDir scratch;
    const fs::path temp(scratch.path());
    fs::path folder = temp / c.folder;
    fs::path exe = folder / c.file;
    ASSERT_TRUE(fs::create_directories(folder));
    std::set<std::string> decoys = kDecoys;
    // The helper's own name must not be taken by a decoy; in folder_with_quotes this drops
    // REBOOT.EXE and leaves nine decoys, elsewhere the erase does nothing.
    decoys.erase(c.file);
    for (const std::string& decoy : decoys) WriteFileText(folder / decoy, "decoy " + decoy);
    ASSERT_TRUE(InstallTestVariant(exe));
    // Taken after the install, over the whole scratch tree, so the compare below catches a file
    // created anywhere, such as pwned from the shell_syntax name.
    std::vector<std::string> before = FolderTree(temp);

    HelperRun run = RunWithoutTerminal(exe, temp / "restart.log");

    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 1);
    // symlink_status rather than plain exists, so a link left at the name also counts as not
    // removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(exe)));
    // The one allowed difference is the helper's entry, as a path relative to the scratch folder.
    std::erase(before, fs::relative(exe, temp).string());
    EXPECT_EQ(FolderTree(temp), before);
    for (const std::string& decoy : decoys) EXPECT_EQ(ReadFileText(folder / decoy), "decoy " + decoy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebootOddPath,
    testing::Values(NameCase{"space", "run", "with space"}, NameCase{"spaces_around", "run", " two  lines "},
                    NameCase{"double_quotes", "run", "say \"hi\" e"}, NameCase{"single_quote", "run", "it's a"},
                    NameCase{"shell_syntax", "run", "a;e && it | hi > two $(touch pwned) `touch pwned`"},
                    NameCase{"glob_star", "run", "*"}, NameCase{"leading_dash", "run", "-rf *"},
                    NameCase{"line_feed", "run", "two\nlines"}, NameCase{"utf8", "run", "réboot ünï"},
                    NameCase{"folder_with_quotes", "my \"odd\" folder's name", "REBOOT.EXE"},
                    NameCase{"both_with_quotes", "with space/'it' \"a\"", "with \"space\" it's"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// What happens to the file while the question waits, and what must follow.
struct TamperCase {
    const char* name;
    std::function<void(const fs::path& exe, const fs::path& temp)> tamper;
    int exitStatus;
    std::set<std::string> folderAfter;  // besides "decoy"
    const char* secondName;             // a name that must still hold the helper, or nullptr
};

class RebootTamper : public testing::TestWithParam<TamperCase> {};

TEST_P(RebootTamper, RemovesOnlyWhatIsStillItsOwn) {
    const TamperCase& c = GetParam();
    ScratchDir scratch;
    const fs::path temp(scratch.path());
    fs::path folder = temp / "run";
    fs::path exe = folder / "REBOOT.EXE";
    ASSERT_TRUE(fs::create_directory(folder));
    WriteFileText(folder / "decoy", "decoy");
    ASSERT_TRUE(InstallTestVariant(exe));
    std::string image = ReadFileText(exe);

    // The tamper runs inside the prompt action, so the file changes while the helper waits on its
    // question, and only then is No typed.
    HelperRun run = RunOnTerminal(exe, temp / "restart.log", "", [&](int& master, pid_t helper) {
        c.tamper(exe, temp);
        Answer("n\n")(master, helper);
    });

    ASSERT_TRUE(run.sawPrompt) << run.output;
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    std::set<std::string> expected = c.folderAfter;
    expected.insert("decoy");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(ReadFileText(folder / "decoy"), "decoy");
    // Only replaced_by_another_file leaves REBOOT.EXE behind, and that name must still hold the
    // new file's text.
    if (c.folderAfter.count("REBOOT.EXE") != 0) {
        EXPECT_EQ(ReadFileText(exe), "another program");
    }
    if (c.secondName != nullptr) {
        // A hard link shares the helper's file, so its bytes must still equal the image read right
        // after the install.
        EXPECT_EQ(ReadFileText(temp / c.secondName), image);
    }
}

// ASSERT_TRUE returns from the function it is in, so it sits in this void function; a failure is
// recorded and ends only this call.
void Check(bool done) { ASSERT_TRUE(done); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RebootTamper,
    testing::Values(
        TamperCase{
            "already_deleted", [](const fs::path& exe, const fs::path&) { Check(fs::remove(exe)); }, 1, {}, nullptr},
        TamperCase{"replaced_by_another_file",
                   [](const fs::path& exe, const fs::path&) {
                       // Written under another name and renamed over, so REBOOT.EXE ends up naming
                       // a new file while the helper's own file loses that name.
                       WriteFileText(exe.parent_path() / "new", "another program");
                       fs::rename(exe.parent_path() / "new", exe);
                   },
                   1,
                   {"REBOOT.EXE"},
                   nullptr},
        TamperCase{"renamed",
                   [](const fs::path& exe, const fs::path&) { fs::rename(exe, exe.parent_path() / "moved.exe"); },
                   1,
                   {},
                   nullptr},
        TamperCase{"second_name_kept",
                   [](const fs::path& exe, const fs::path& temp) { fs::create_hard_link(exe, temp / "keep"); },
                   1,
                   {},
                   "keep"},
        TamperCase{"only_second_name_left",
                   [](const fs::path& exe, const fs::path& temp) {
                       // The second link sits in the scratch root, outside run, so it never shows
                       // in the folder listing checked by the test.
                       fs::create_hard_link(exe, temp / "keep");
                       Check(fs::remove(exe));
                   },
                   0,
                   {},
                   "keep"}),
    [](const testing::TestParamInfo<TamperCase>& info) { return std::string(info.param.name); });

// Makes a folder refuse to lose entries: immutable for root (who ignores
// permissions), read-only for anyone else. Undone when it goes.
struct LockedFolder {
    fs::path folder;
    bool locked = false;
    explicit LockedFolder(const fs::path& path) : folder(path) {
        // Root ignores permission bits, so for root only the immutable flag stops entries from
        // being removed.
        if (geteuid() == 0) SetImmutable(true);
        else chmod(folder.c_str(), 0555);
        // Creating a fresh entry serves as the probe: if that fails, removing one is taken to fail
        // too. O_EXCL keeps an existing file from passing as success.
        int probe = open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        locked = probe < 0;
        if (probe >= 0) close(probe);
    }
    ~LockedFolder() {
        // lock is declared after scratch, so it is destroyed first and the folder is writable
        // again before scratch goes out of scope.
        if (geteuid() == 0) SetImmutable(false);
        else chmod(folder.c_str(), 0755);
    }
    void SetImmutable(bool on) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        // Read, change, write keeps the folder's other flags; a failing ioctl is left for the
        // probe to reveal.
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
};

TEST(RebootRemoveSelf, FileThatCannotBeRemovedGivesStatusZero) {
    ScratchDir scratch;
    const fs::path temp(scratch.path());
    fs::path folder = temp / "run";
    fs::path exe = folder / "REBOOT.EXE";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(InstallTestVariant(exe));
    LockedFolder lock(folder);
    // Without a lock this case cannot be shown, so it is skipped rather than failed.
    if (!lock.locked) GTEST_SKIP() << "cannot make " << folder << " refuse removal here";

    HelperRun run = RunWithoutTerminal(exe, temp / "restart.log");

    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 0);
    // The helper's file is still there, byte for byte the test variant, and nothing was printed.
    EXPECT_EQ(ReadFileText(exe), ReadFileText(REBOOT_TESTVARIANT));
    EXPECT_EQ(run.output, "");
}

}  // namespace
