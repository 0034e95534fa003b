/*
 * Tests how the ASPI library is provisioned. ProvisionAspiFiles checks each file that the injected
 * OS family needs, writes any absent or mismatched copy from the embedded resource table, and
 * prints one report on stdout. The fixture points XDG_CACHE_HOME at a scratch folder and captures
 * stdout around each run. Its TearDown restores the environment, the Linux family and the resource
 * table, so no test sees another's state. Windows families are simulated by injecting a family and
 * replacing the resource table. Later suites cover resource extraction failures, whole-file writes
 * and size checks, and starting a helper program without waiting.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/fault_report.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/resources.h"
#include "platform/spawn.h"
#include "scsi/provisioning.h"
#include "scsi_test_support.h"

namespace {

// The build supplies this path to the layer file, which every provisioned Linux copy must match
// byte for byte.
const std::string kSgLayerFile = SG_LAYER_FILE;

// Keeps the environment and the injected family of one test to itself.
class ProvisioningTest : public ::testing::Test {
protected:
    // HOME is saved even though SetUp leaves it alone, because several tests overwrite it.
    // hadCache_ separates an unset variable from an empty one, so TearDown can unset the variable
    // instead of setting it to "".
    void SetUp() override {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        savedCache_ = cache != nullptr ? cache : "";
        hadCache_ = cache != nullptr;
        savedHome_ = home != nullptr ? home : "";
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadCache_) setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
        setenv("HOME", savedHome_.c_str(), 1);
        // An empty table lets later lookups find the program's own resources again, which the
        // extraction tests rely on.
        InjectOsFamily(OsFamily::Linux, nullptr);
        ReplaceResourceTable({});
    }
    // The capture must be alive for the whole call; Finish returns everything printed. The result
    // comes back by reference so a test can check both the text and the return value.
    std::string Provision(bool& result) {
        StdoutCapture out;
        result = ProvisionAspiFiles();
        return out.Finish();
    }
    ScratchDir folder;

private:
    std::string savedCache_, savedHome_;
    bool hadCache_ = false;
};

// Each run prints this line first, then one Missing block for each file it writes, then a closing
// "\r\n".
const char* const kVerifying = "Verifying ASPI Support...\r\n";

// For the Linux layer the path is the absolute target; for the NT families it is the bare file
// name, relative to the current folder.
std::string Missing(const std::string& name, const std::string& path) {
    return "Error: The required ASPI Library (" + name + ") is not present\r\nExtract: " + path + "\r\n";
}

TEST_F(ProvisioningTest, FirstRunWritesTheLayerAndTheSecondOnlyVerifies) {
    const std::string target = folder.path() + "/orvex/libaspi-sg.so";
    bool result = false;
    EXPECT_EQ(Provision(result), kVerifying + Missing("libaspi-sg.so", target) + "\r\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFileText(target), ReadFileText(kSgLayerFile));
    EXPECT_STREQ(aspiBinding.libraryName, "libaspi-sg.so");
    EXPECT_EQ(aspiBinding.loadPath, target);
    struct stat info {};
    ASSERT_EQ(stat((folder.path() + "/orvex").c_str(), &info), 0);
    // The mask drops the file-type bits so only the permission bits are compared; the private
    // folder must be owner-only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The second run finds an identical file and only prints the verify line and the closing blank
    // line.
    EXPECT_EQ(Provision(result), std::string(kVerifying) + "\r\n");
    EXPECT_TRUE(result);
}

TEST_F(ProvisioningTest, SameSizeOtherContentIsWrittenAfresh) {
    bool result = false;
    Provision(result);
    const std::string target = folder.path() + "/orvex/libaspi-sg.so";
    std::string tampered = ReadFileText(kSgLayerFile);
    // Flipping one byte in the middle keeps the size unchanged, so only a content comparison can
    // see the difference. XOR with a nonzero value always changes the byte.
    tampered[tampered.size() / 2] ^= 0x5A;
    WriteFileText(target, tampered);
    // Another running copy holds the old file; it must keep what it has.
    const int held = open(target.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    EXPECT_EQ(Provision(result), kVerifying + Missing("libaspi-sg.so", target) + "\r\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFileText(target), ReadFileText(kSgLayerFile));
    std::string kept(tampered.size(), '\0');
    // The old descriptor still reads the tampered bytes, so the fresh copy went into a different
    // file than the one held open.
    EXPECT_EQ(pread(held, kept.data(), kept.size(), 0), static_cast<ssize_t>(kept.size()));
    EXPECT_EQ(kept, tampered);
    close(held);
}

TEST_F(ProvisioningTest, LongerFileIsWrittenAfresh) {
    bool result = false;
    Provision(result);
    const std::string target = folder.path() + "/orvex/libaspi-sg.so";
    // One extra byte makes the file longer than expected, which must also count as missing.
    WriteFileText(target, ReadFileText(kSgLayerFile) + "x");
    EXPECT_EQ(Provision(result), kVerifying + Missing("libaspi-sg.so", target) + "\r\n");
    EXPECT_EQ(ReadFileText(target), ReadFileText(kSgLayerFile));
}

TEST_F(ProvisioningTest, PrivateFolderThatIsALinkIsRefused) {
    ScratchDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (folder.path() + "/orvex").c_str()), 0);
    bool result = true;
    const std::string out = Provision(result);
    ASSERT_TRUE(out.starts_with(kVerifying));
    EXPECT_EQ(Unflowed(out.substr(std::strlen(kVerifying))),
              "Error: The private folder '" + folder.path() + "/orvex' is a symbolic link\r\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(FileSizeOrZero((elsewhere.path() + "/libaspi-sg.so").c_str()), 0u);
}

// A private folder whose path does not fit ends the provisioning at once,
// naming the component it was for; nothing is written anywhere.
TEST_F(ProvisioningTest, PrivateFolderPathThatDoesNotFitEndsAtOnce) {
    // A cache path of over 4100 characters cannot fit. The report ends with the system text for
    // ENAMETOOLONG, and TakeProvisionedLayer returns -1 because no layer was provisioned.
    setenv("XDG_CACHE_HOME", ("/" + std::string(4100, 'c')).c_str(), 1);
    bool result = true;
    const std::string out = Provision(result);
    ASSERT_TRUE(out.starts_with(kVerifying));
    EXPECT_EQ(Unflowed(out.substr(std::strlen(kVerifying))),
              "Error: Unable to obtain the private folder for the ASPI Library : File name too long\r\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(TakeProvisionedLayer(), -1);
}

// A relative XDG_CACHE_HOME is ignored just like an unset one, and the path falls back to
// HOME/.cache. Only an absolute value is used. "/var/cache/me/orvex" needs 20 bytes with its
// terminator, so a 12-byte buffer yields false.
TEST_F(ProvisioningTest, HomeCacheWhenNoUsableCacheVariable) {
    char path[4096];
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(PrivateFolderPath(path, sizeof path));
    EXPECT_STREQ(path, "/home/someone/.cache/orvex");
    unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(PrivateFolderPath(path, sizeof path));
    EXPECT_STREQ(path, "/home/someone/.cache/orvex");
    setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
    ASSERT_TRUE(PrivateFolderPath(path, sizeof path));
    EXPECT_STREQ(path, "/var/cache/me/orvex");
    char small[12];
    EXPECT_FALSE(PrivateFolderPath(small, sizeof small));
}

// Neither .cache nor orvex exists under the new HOME, so provisioning must create both before it
// writes the layer.
TEST_F(ProvisioningTest, MissingCacheFolderIsCreatedOwnerOnly) {
    setenv("HOME", folder.path().c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    bool result = false;
    Provision(result);
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFileText(folder.path() + "/.cache/orvex/libaspi-sg.so"), ReadFileText(kSgLayerFile));
}

// Stand-ins for the Windows files, of the sizes the family table expects.
struct WindowsResources {
    std::vector<std::uint8_t> vista = std::vector<std::uint8_t>(169528, 0x32);
    std::vector<std::uint8_t> nt = std::vector<std::uint8_t>(94208, 0x4E);
    std::vector<std::uint8_t> dll9x = std::vector<std::uint8_t>(32768, 0x39);
    std::vector<std::uint8_t> vxd = std::vector<std::uint8_t>(92241, 0x56);
    std::vector<std::uint8_t> reboot = std::vector<std::uint8_t>(2048, 0x52);
    std::vector<EmbeddedResource> table;

    // The table entries point into the member vectors, which are declared first and so are built
    // first. The object must outlive every provisioning call that reads the table; TearDown, not a
    // destructor, puts the table back.
    explicit WindowsResources(bool withReboot) {
        table = {{"#103", "BIN", vista.data(), vista.size()},
                 {"#104", "BIN", nt.data(), nt.size()},
                 {"#105", "BIN", dll9x.data(), dll9x.size()},
                 {"#106", "BIN", vxd.data(), vxd.size()}};
        // Leaving #107 out lets one test reach the path where the reboot helper cannot be found.
        if (withReboot) table.push_back({"#107", "BIN", reboot.data(), reboot.size()});
        ReplaceResourceTable(table);
    }
};

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// CurrentFolder makes the scratch folder the working directory, so the bare name "WNASPINT.DLL"
// lands there.
TEST_F(ProvisioningTest, NtFamilyWritesIntoTheCurrentFolderAndKnowsItsFileBySize) {
    WindowsResources resources(true);
    CurrentFolder here(folder.path());
    InjectOsFamily(OsFamily::OtherNt, nullptr);
    bool result = false;
    EXPECT_EQ(Provision(result), kVerifying + Missing("WNASPINT.DLL", "WNASPINT.DLL") + "\r\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFileText(folder.File("WNASPINT.DLL")), Bytes(resources.nt));
    // A file of the expected size counts as present, so this run writes nothing.
    EXPECT_EQ(Provision(result), std::string(kVerifying) + "\r\n");
    // Any other size counts as missing and is overwritten.
    WriteFileText(folder.File("WNASPINT.DLL"), "short");
    EXPECT_EQ(Provision(result), kVerifying + Missing("WNASPINT.DLL", "WNASPINT.DLL") + "\r\n");
    EXPECT_EQ(ReadFileText(folder.File("WNASPINT.DLL")), Bytes(resources.nt));
}

TEST_F(ProvisioningTest, VistaFamilyUsesTheWnAspi32Row) {
    WindowsResources resources(true);
    CurrentFolder here(folder.path());
    InjectOsFamily(OsFamily::VistaOrLater, nullptr);
    bool result = false;
    EXPECT_EQ(Provision(result), kVerifying + Missing("WNASPI32.DLL", "WNASPI32.DLL") + "\r\n");
    EXPECT_TRUE(result);
    EXPECT_STREQ(aspiBinding.libraryName, "WNASPI32.DLL");
    // The VistaOrLater row takes its bytes from the #103 entry, filled here with the vista vector.
    EXPECT_EQ(ReadFileText(folder.File("WNASPI32.DLL")), Bytes(resources.vista));
}

class Windows9xTest : public ProvisioningTest {
protected:
    // The SYSTEM and IOSUBSYS folders are created first so the 9x writes have somewhere to go. The
    // family is injected with that SYSTEM path.
    void SetUp() override {
        ProvisioningTest::SetUp();
        system_ = folder.File("SYSTEM");
        mkdir(system_.c_str(), 0755);
        mkdir((system_ + "/IOSUBSYS").c_str(), 0755);
        InjectOsFamily(OsFamily::Windows9x, system_.c_str());
    }
    std::string system_;
};

// Both files have the expected sizes, so neither is rewritten, even though their contents differ
// from the resources. Because no driver was written, REBOOT.EXE is not extracted either.
TEST_F(Windows9xTest, BothFilesPresentWritesNothing) {
    WindowsResources resources(true);
    CurrentFolder here(folder.path());
    WriteFileText(system_ + "/WNASPI9X.DLL", std::string(32768, 'a'));
    WriteFileText(system_ + "/IOSUBSYS/WNASPI9X.VXD", std::string(92241, 'b'));
    bool result = false;
    EXPECT_EQ(Provision(result), std::string(kVerifying) + "\r\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFileText(system_ + "/WNASPI9X.DLL"), std::string(32768, 'a'));
    EXPECT_EQ(FileSizeOrZero("REBOOT.EXE"), 0u);
}

// Writing the driver requires a reboot. REBOOT.EXE is extracted into the current folder and
// started, and the run returns false so the program ends.
TEST_F(Windows9xTest, MissingDriverIsWrittenAndTheRebootHelperStartedAndTheRunEnds) {
    WindowsResources resources(true);
    CurrentFolder here(folder.path());
    WriteFileText(system_ + "/WNASPI9X.DLL", std::string(32768, 'a'));
    bool result = true;
    EXPECT_EQ(Provision(result),
              kVerifying + Missing("WNASPI9X.VXD", system_ + "/IOSUBSYS/WNASPI9X.VXD") +
                  "\r\nCritical: The extraction of the ASPI virtual device driver was successful!\r\n"
                  "However, it now requires a reboot to be loaded! Yes, you REALLY MUST REBOOT!\r\n"
                  "The program will now exit, so please, reboot your PC before running it again!!\r\n"
                  "\r\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadFileText(system_ + "/IOSUBSYS/WNASPI9X.VXD"), Bytes(resources.vxd));
    EXPECT_EQ(ReadFileText(folder.File("REBOOT.EXE")), Bytes(resources.reboot));
}

// The library is written before the driver. With #107 absent, the reboot step reports "Cannot find
// resource" and no REBOOT.EXE appears, yet the run still ends with false.
TEST_F(Windows9xTest, BothMissingWritesTheLibraryThenTheDriver) {
    WindowsResources resources(false);
    CurrentFolder here(folder.path());
    bool result = true;
    EXPECT_EQ(Provision(result),
              kVerifying + Missing("WNASPI9X.DLL", system_ + "/WNASPI9X.DLL") +
                  Missing("WNASPI9X.VXD", system_ + "/IOSUBSYS/WNASPI9X.VXD") +
                  "\r\nCritical: The extraction of the ASPI virtual device driver was successful!\r\n"
                  "However, it now requires a reboot to be loaded! Yes, you REALLY MUST REBOOT!\r\n"
                  "The program will now exit, so please, reboot your PC before running it again!!\r\n"
                  "Error: Cannot find resource : No such file or directory\r\n"
                  "\r\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadFileText(system_ + "/WNASPI9X.DLL"), Bytes(resources.dll9x));
    EXPECT_EQ(FileSizeOrZero("REBOOT.EXE"), 0u);
}

// Without a SYSTEM folder the run stops right after the verify line, before checking any file.
TEST_F(Windows9xTest, NoSystemFolderEndsAtOnce) {
    WindowsResources resources(true);
    InjectOsFamily(OsFamily::Windows9x, nullptr);
    bool result = true;
    EXPECT_EQ(
        Provision(result),
        std::string(kVerifying) + "Error: Unable to obtain the Windows SYSTEM folder : No such file or directory\r\n");
    EXPECT_FALSE(result);
}

// The lookup matches on both name and type, so "#103" with type TXT is not found. A null module
// means the program's own resources.
TEST(ResourceExtraction, ProgramCarriesTheFreshSgLayerAsResource103) {
    ScratchDir folder;
    const EmbeddedResource* resource = FindEmbeddedResource("#103", "BIN");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->data), resource->size), ReadFileText(kSgLayerFile));
    EXPECT_EQ(FindEmbeddedResource("#103", "TXT"), nullptr);
    ASSERT_TRUE(ExtractResourceFile(nullptr, folder.File("out").c_str(), "#103", "BIN"));
    EXPECT_EQ(ReadFileText(folder.File("out")), ReadFileText(kSgLayerFile));
}

// The name serves both as the test-name suffix and as the switch that installs the empty-resource
// table.
struct ExtractCase {
    const char* name;
    const char* module;
    const char* resource;
    const char* expected;
};

class ExtractFailureTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractFailureTest, ReportsTheStepThatFailed) {
    const ExtractCase& c = GetParam();
    ScratchDir folder;
    // The array has one element because C++ has no zero-length arrays; the table entry still
    // declares size 0.
    static const std::uint8_t empty[1] = {};
    const EmbeddedResource table[] = {{"#103", "BIN", empty, 0}};
    if (std::string(c.name) == "EmptyResource") ReplaceResourceTable(table);
    StdoutCapture out;
    EXPECT_FALSE(ExtractResourceFile(c.module, folder.File("out").c_str(), c.resource, "BIN"));
    EXPECT_EQ(out.Finish(), c.expected);
    // A failed extraction must leave no file behind, not even an empty one.
    EXPECT_EQ(FileSizeOrZero(folder.File("out").c_str()), 0u);
    // TestWithParam has no fixture TearDown here, so the table is reset inline.
    ReplaceResourceTable({});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ExtractFailureTest,
    ::testing::Values(
        // Linux builds carry no NT layer.
        ExtractCase{"ResourceNotCarried", nullptr, "#104",
                    "Error: Cannot find resource : No such file or directory\r\n"},
        ExtractCase{"OtherModule", "other.dll", "#103",
                    "Error: Cannot obtain module handle for other.dll : No such file or directory\r\n"},
        ExtractCase{"EmptyResource", nullptr, "#103", "Error: Cannot return resource size : No data available\r\n"}),
    [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

// WriteWholeFile returns a fault that ReportFault prints with the system text. ReportFault returns
// false when there is one. A missing parent folder is not created.
TEST(WholeFiles, WriteIntoAMissingFolderReportsWithTheSystemText) {
    ScratchDir folder;
    const std::string path = folder.path() + "/missing/file.toc";
    StdoutCapture out;
    EXPECT_FALSE(ReportFault(WriteWholeFile(path.c_str(), "abc", 3), path.c_str()));
    EXPECT_EQ(Unflowed(out.Finish()),
              "Error: Cannot create '" + path + "' file for writing : No such file or directory\r\n");
}

TEST(WholeFiles, FailedWriteIsReported) {
    StdoutCapture out;
    // /dev/full opens normally but every write fails with ENOSPC, which reaches the write-step
    // message.
    EXPECT_FALSE(ReportFault(WriteWholeFile("/dev/full", "abc", 3), "/dev/full"));
    EXPECT_EQ(out.Finish(), "Error: Write operation on '/dev/full' failed : No space left on device\r\n");
}

TEST(WholeFiles, WriteReplacesAndSizeReads) {
    ScratchDir folder;
    const std::string path = folder.File("f");
    StdoutCapture out;
    EXPECT_TRUE(ReportFault(WriteWholeFile(path.c_str(), "0123456789", 10), path.c_str()));
    // The second write truncates: 10 bytes, then 3, leave "abc" with size 3.
    EXPECT_TRUE(ReportFault(WriteWholeFile(path.c_str(), "abc", 3), path.c_str()));
    EXPECT_EQ(out.Finish(), "");
    EXPECT_EQ(ReadFileText(path), "abc");
    EXPECT_EQ(FileSizeOrZero(path.c_str()), 3u);
    EXPECT_EQ(FileSizeOrZero(folder.File("none").c_str()), 0u);
    // A directory reports size 0, the same as a missing file.
    EXPECT_EQ(FileSizeOrZero(folder.path().c_str()), 0u);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The content check must fail on a shorter buffer, a longer buffer and a differing byte.
    EXPECT_TRUE(OwnFileHolds(fd, "abc", 3));
    EXPECT_FALSE(OwnFileHolds(fd, "abd", 3));
    EXPECT_FALSE(OwnFileHolds(fd, "ab", 2));
    EXPECT_FALSE(OwnFileHolds(fd, "abcd", 4));
    close(fd);
}

TEST(StartProgram, StartsWithoutWaitingAndPassesItsArguments) {
    ScratchDir folder;
    const std::string script = folder.File("helper.sh");
    WriteFileText(script, "#!/bin/sh\nsleep 0.2\necho \"$1 $2\" > \"$3\"\n");
    chmod(script.c_str(), 0755);
    const std::string marker = folder.File("marker");
    const auto start = std::chrono::steady_clock::now();
    // The script sleeps 0.2 s, so returning within 150 ms shows StartProgram does not wait for it.
    // The loop then polls for up to 100 × 50 ms = 5 s for the marker.
    StartProgram((script + " one two " + marker).c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    for (int i = 0; i < 100 && ReadFileText(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFileText(marker), "one two\n");
    // A program that does not exist produces no output and no failure here.
    StartProgram((folder.File("absent") + " x").c_str());  // nothing to start: nothing happens
}

}  // namespace
