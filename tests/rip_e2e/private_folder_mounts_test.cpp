// The private folder where hardened systems put it: on a file system mounted
// noexec, from which the loader cannot map the code the program carries, the
// folder still holds the files users see ("Extract:" on the first run) and
// the program runs on the same bytes from a sealed memory file; a home that
// is read-only is reported as what it is.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_mount.h"
#include "tests/support/virtual_rip.h"

namespace {

const vrip::DemoDisc kDemo{MAKE_DEMO_DISC};

// Every run of the demo image, first and later, plain and APE, rips it.
TEST(PrivateFolderMounts, ANoexecCacheStillRunsTheCarriedCode) {
    testsupport::ScratchMount noexec(testsupport::MountKind::Noexec);
    if (!noexec.failure().empty()) GTEST_SKIP() << noexec.failure();
    vrip::DiscFixture f(kDemo);
    ASSERT_EQ(f.error, "");
    const std::string folder = noexec.File("orvex");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> extracted;  // the "Extract:" lines of the run
    } runs[] = {
        {"first run", {}, {folder + "/libaspi-virtual.so"}},
        {"later run", {}, {}},
        {"first APE run", {"/APE"}, {folder + "/libMACDll.so"}},
        {"later APE run", {"/APE"}, {}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        vrip::RipCall call;
        call.route = vrip::DiscRoute::Image;
        call.arguments = r.arguments;
        call.environment = {"XDG_CACHE_HOME=" + noexec.path()};
        const ProgramRun run = vrip::Rip(f, call);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find("ASPI Manager (libaspi-virtual.so) successfully loaded...\r\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(vrip::Count(run.output, "Extract: "), r.extracted.size()) << run.output;
        for (const std::string& path : r.extracted)
            EXPECT_NE(run.output.find("Extract: " + path), std::string::npos) << run.output;
        // The files users and tests see stay in the private folder.
        EXPECT_TRUE(vrip::PathExists(folder + "/libaspi-virtual.so"));
    }
    EXPECT_TRUE(vrip::PathExists(folder + "/libMACDll.so"));
    // The last runs rewrote the demo's image in the APE flavour.
    EXPECT_TRUE(vrip::PathExists(f.ImageFile("Deden no Den (J)", "01 Deden no Den (J).ape")));
}

// A home on a read-only file system, and no XDG_CACHE_HOME: the private
// folder cannot be made, and the message says why.
TEST(PrivateFolderMounts, AReadOnlyHomeSaysWhatIsWrong) {
    testsupport::ScratchMount home(testsupport::MountKind::ReadOnly);
    if (!home.failure().empty()) GTEST_SKIP() << home.failure();
    vrip::DiscFixture f(kDemo);
    ASSERT_EQ(f.error, "");
    vrip::RipCall call;
    call.route = vrip::DiscRoute::Image;
    call.environment = {"XDG_CACHE_HOME=", "HOME=" + home.path()};
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    // The report is re-flowed to 80 columns: its line breaks count as spaces.
    std::string flat = run.output;
    for (std::size_t at = flat.find("\r\n"); at != std::string::npos; at = flat.find("\r\n", at))
        flat.replace(at, 2, " ");
    EXPECT_NE(flat.find("Error: Cannot create the private folder '" + home.path() +
                        "/.cache/orvex' : Read-only file system "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("No such file or directory"), std::string::npos) << run.output;
}

}  // namespace
