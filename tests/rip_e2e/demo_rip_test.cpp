// The demo rip as `make demo` runs it: the console text whole, as its golden
// file holds it, and the image the demo disc's own files byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using vrip::DiscFixture;

TEST(DemoRip, PrintsTheGoldenTextAndCopiesTheDisc) {
    DiscFixture f(vrip::DemoDisc{MAKE_DEMO_DISC});
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, testsupport::Golden("rip_e2e/demo_rip.golden"));

    const std::string title = "Deden no Den (J)";
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/" + title),
              (std::vector<std::string>{"01 " + title + ".wav", "02 " + title + ".iso", title + ".cue", title + ".json",
                                        title + ".log", title + ".toc"}));
    // The demo disc keeps its audio in a plain 44-byte WAV file, as the rip writes it.
    const rip::Bytes wav = vrip::ReadFileBytes(f.ImageFile(title, "01 " + title + ".wav"));
    EXPECT_EQ(wav.size(), 44u + 3365 * 2352);
    EXPECT_TRUE(wav == vrip::ReadFileBytes(f.disc.folder + "/01 Demo.wav"));
    const rip::Bytes iso = vrip::ReadFileBytes(f.ImageFile(title, "02 " + title + ".iso"));
    EXPECT_EQ(iso.size(), 423u * 2048);
    EXPECT_TRUE(iso == vrip::ReadFileBytes(f.disc.folder + "/02 Demo.iso"));
}

}  // namespace
