// The Windows 9x rows of ASPI provisioning run for real: the driver is
// written, the reboot helper is written runnable and started, answers No for
// want of a terminal and removes its own file. The helper used is always the
// test variant, whose restart command only records its call; a guard refuses
// any #107 that could reach the real one. The Linux row, the one every normal
// run takes, never writes or starts the helper.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources.h"
#include "scsi/provisioning.h"
#include "tests/reboot_provisioning/child_run.h"

namespace {

const std::string kVerifying = "Verifying ASPI Support...\r\n";
const std::string kCritical =
    "\r\nCritical: The extraction of the ASPI virtual device driver was successful!\r\n"
    "However, it now requires a reboot to be loaded! Yes, you REALLY MUST REBOOT!\r\n"
    "The program will now exit, so please, reboot your PC before running it again!!\r\n";

std::string Missing(const std::string& name, const std::string& path) {
    return "Error: The required ASPI Library (" + name + ") is not present\r\nExtract: " + path + "\r\n";
}

// A report line as composed, before the 80-column re-flow broke it at blanks.
std::string Unflowed(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos && at + 2 < text.size();)
        text.replace(at, 2, " ");
    return text;
}

bool Holds(const std::uint8_t* data, std::size_t size, const std::string& text) {
    return std::string(reinterpret_cast<const char*>(data), size).find(text) != std::string::npos;
}

// The bytes of a helper may only be carried here when they cannot restart
// the machine: the real restart command is not named in them at all.
bool SafeAsRebootHelper(const EmbeddedResource* helper) {
    return helper != nullptr && helper->size > 0 && !Holds(helper->data, helper->size, "systemctl") &&
           !Holds(helper->data, helper->size, REBOOT_REAL_RESTART) &&
           Holds(helper->data, helper->size, std::string(REBOOT_FAKE_RESTART) + '\0');
}

// A resource table of every file the family rows may write, the reboot
// helper being the test variant.
struct TestResources {
    std::string library = std::string(32768, '9');
    std::string driver = std::string(92241, 'V');
    std::string layer = "a stand-in for the Linux layer";
    std::string helper = ReadFileText(REBOOT_TESTVARIANT);
    std::vector<EmbeddedResource> table;

    TestResources() {
        table = {{"#103", "BIN", Bytes(layer), layer.size(), false},
                 {"#105", "BIN", Bytes(library), library.size(), false},
                 {"#106", "BIN", Bytes(driver), driver.size(), false},
                 {"#107", "BIN", Bytes(helper), helper.size(), true}};
    }
    static const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
};

// The scene of one run: a current folder, a Windows SYSTEM folder with its
// IOSUBSYS folder, a cache folder for the Linux row, and the fake restart
// command's record (outside the current folder, which must end up empty).
class RebootProvisioning : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SafeAsRebootHelper(&resources.table[3])) << REBOOT_TESTVARIANT << " could reach the real restart";
        ASSERT_EQ(mkdir(here.File("current").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((system + "/IOSUBSYS").c_str(), 0755), 0);
    }

    // Provisioning as a run of orvex would do it, in a child with no terminal.
    ChildRun Provision(OsFamily family) {
        const std::string log = restartLog;
        const std::string cache = here.File("cache");
        const char* systemFolder = system.c_str();
        const std::span<const EmbeddedResource> table(resources.table);
        return RunWithoutTerminal(current, [=] {
            setenv("ORVEX_FAKE_RESTART_LOG", log.c_str(), 1);
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            InjectOsFamily(family, systemFolder);
            ReplaceResourceTable(table);
            // Whatever the child would write as the helper is checked once more.
            if (!SafeAsRebootHelper(FindEmbeddedResource("#107", "BIN"))) _exit(3);
            return ProvisionAspiFiles();
        });
    }

    ScratchDir here;
    TestResources resources;
    const std::string current = here.File("current");
    const std::string system = here.File("SYSTEM");
    const std::string driverPath = here.File("SYSTEM/IOSUBSYS/WNASPI9X.VXD");
    const std::string restartLog = here.File("restart.log");
};

// What was at "REBOOT.EXE" before the run: the helper's file takes the name in
// every case, a link there is replaced rather than followed, and the helper
// removes its file when done.
struct Leftover {
    const char* name;
    void (*make)(const std::string& current, const std::string& elsewhere);
};

const Leftover kLeftovers[] = {
    {"Nothing", [](const std::string&, const std::string&) {}},
    {"OldFileOfOtherMode",
     [](const std::string& current, const std::string&) {
         WriteFileText(current + "/REBOOT.EXE", "an older copy");
         chmod((current + "/REBOOT.EXE").c_str(), 0644);
     }},
    {"LinkToAFileElsewhere",
     [](const std::string& current, const std::string& elsewhere) {
         if (symlink(elsewhere.c_str(), (current + "/REBOOT.EXE").c_str()) != 0) ADD_FAILURE() << "no link";
     }},
};

void PrintTo(const Leftover& c, std::ostream* out) { *out << c.name; }

class RebootProvisioning9x : public RebootProvisioning, public ::testing::WithParamInterface<Leftover> {};

TEST_P(RebootProvisioning9x, DriverMissingWritesItStartsTheHelperWhichAnswersNoAndRemovesItself) {
    const std::string elsewhere = here.File("victim");
    WriteFileText(elsewhere, "not to be touched");
    GetParam().make(current, elsewhere);
    WriteFileText(system + "/WNASPI9X.DLL", resources.library);

    const ChildRun run = Provision(OsFamily::Windows9x);

    ASSERT_TRUE(run.reported) << run.output;
    EXPECT_FALSE(run.hadTerminal);
    EXPECT_FALSE(run.bodyResult);
    EXPECT_EQ(run.output, kVerifying + Missing("WNASPI9X.VXD", driverPath) + kCritical + "\r\n");
    EXPECT_EQ(ReadFileText(driverPath), resources.driver);
    // The helper ran (so it was written runnable), found no terminal, asked
    // for nothing and removed its own file: exit status 1.
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.startedStatus, 1);
    EXPECT_TRUE(run.allEnded);
    EXPECT_EQ(access(restartLog.c_str(), F_OK), -1) << ReadFileText(restartLog);
    EXPECT_TRUE(FolderNames(current).empty());
    EXPECT_EQ(ReadFileText(elsewhere), "not to be touched");
}

INSTANTIATE_TEST_SUITE_P(Before, RebootProvisioning9x, ::testing::ValuesIn(kLeftovers),
                         [](const ::testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

TEST_F(RebootProvisioning, BothFilesPresentWritesNothingAndStartsNothing) {
    WriteFileText(system + "/WNASPI9X.DLL", std::string(32768, 'a'));
    WriteFileText(driverPath, std::string(92241, 'b'));
    const ChildRun run = Provision(OsFamily::Windows9x);
    ASSERT_TRUE(run.reported) << run.output;
    EXPECT_TRUE(run.bodyResult);
    EXPECT_EQ(run.output, kVerifying + "\r\n");
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.allEnded);
    EXPECT_TRUE(FolderNames(current).empty());
    EXPECT_EQ(ReadFileText(system + "/WNASPI9X.DLL"), std::string(32768, 'a'));
    EXPECT_EQ(ReadFileText(driverPath), std::string(92241, 'b'));
}

TEST_F(RebootProvisioning, HelperThatCannotBeWrittenIsNotStarted) {
    WriteFileText(system + "/WNASPI9X.DLL", resources.library);
    // A folder holds the name; it is neither replaced nor run.
    ASSERT_EQ(mkdir((current + "/REBOOT.EXE").c_str(), 0755), 0);
    const ChildRun run = Provision(OsFamily::Windows9x);
    ASSERT_TRUE(run.reported) << run.output;
    EXPECT_FALSE(run.bodyResult);
    EXPECT_EQ(run.output, kVerifying + Missing("WNASPI9X.VXD", driverPath) + kCritical +
                              "Error: Cannot create 'REBOOT.EXE' file for writing : Is a directory\r\n\r\n");
    EXPECT_FALSE(run.started);
    EXPECT_EQ(FolderNames(current), std::vector<std::string>{"REBOOT.EXE"});
}

TEST_F(RebootProvisioning, DriverThatCannotBeWrittenLeavesTheHelperOut) {
    WriteFileText(system + "/WNASPI9X.DLL", resources.library);
    ASSERT_EQ(rmdir((system + "/IOSUBSYS").c_str()), 0);
    const ChildRun run = Provision(OsFamily::Windows9x);
    ASSERT_TRUE(run.reported) << run.output;
    EXPECT_FALSE(run.bodyResult);
    const std::string before = kVerifying + Missing("WNASPI9X.VXD", driverPath);
    ASSERT_TRUE(run.output.starts_with(before) && run.output.ends_with("\r\n\r\n")) << run.output;
    EXPECT_EQ(Unflowed(run.output.substr(before.size(), run.output.size() - before.size() - 2)),
              "Error: Cannot create '" + driverPath + "' file for writing : No such file or directory\r\n");
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(FolderNames(current).empty());
}

// Every normal run is a Linux run: even with a driver and the helper at hand,
// only the layer is written, into the private folder, and nothing is started.
TEST_F(RebootProvisioning, LinuxRowNeverWritesNorStartsTheHelper) {
    const std::string layer = here.File("cache/orvex/libaspi-sg.so");
    for (const std::string& expected : {kVerifying + Missing("libaspi-sg.so", layer) + "\r\n", kVerifying + "\r\n"}) {
        const ChildRun run = Provision(OsFamily::Linux);
        ASSERT_TRUE(run.reported) << run.output;
        EXPECT_TRUE(run.bodyResult);
        EXPECT_EQ(run.output, expected);
        EXPECT_FALSE(run.started);
        EXPECT_TRUE(run.allEnded);
        EXPECT_TRUE(FolderNames(current).empty());
        EXPECT_EQ(FolderNames(here.File("cache/orvex")), std::vector<std::string>{"libaspi-sg.so"});
        EXPECT_TRUE(FolderNames(system + "/IOSUBSYS").empty());
        EXPECT_EQ(access(restartLog.c_str(), F_OK), -1);
    }
}

// The guard bites: the helper this test program carries (the shipped one,
// linked in with the program's code) would never be accepted as #107.
TEST(RebootHelperGuard, RefusesTheShippedHelper) {
    const EmbeddedResource* shipped = FindEmbeddedResource("#107", "BIN");
    ASSERT_NE(shipped, nullptr);
    EXPECT_FALSE(SafeAsRebootHelper(shipped));
}

// Without injection the family is Linux: what a run of orvex provisions.
TEST(RebootProvisioningFamily, ProgramRunsAsLinux) { EXPECT_EQ(RunningOsFamily(), OsFamily::Linux); }

}  // namespace
