// The restart command is fixed in each binary at build time: the shipped
// helper names the real one, the test variant only the fake. Both are read
// here, never started.
#include <gtest/gtest.h>

#include <string>

#include "tests/reboot/helper_run.h"

namespace {

bool Holds(const std::string& image, const std::string& text) { return image.find(text) != std::string::npos; }

TEST(RebootBuild, ShippedHelperStartsSystemctlReboot) {
    EXPECT_STREQ(REBOOT_REAL_RESTART, "/usr/bin/systemctl");
    std::string image = ReadFileText(REBOOT_SHIPPED);
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(Holds(image, std::string("/usr/bin/systemctl") + '\0'));
    EXPECT_FALSE(Holds(image, REBOOT_FAKE_RESTART));
}

TEST(RebootBuild, TestVariantCannotReachTheRealRestart) {
    std::string image = ReadFileText(REBOOT_TESTVARIANT);
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(Holds(image, std::string(REBOOT_FAKE_RESTART) + '\0'));
    EXPECT_FALSE(Holds(image, REBOOT_REAL_RESTART));
    EXPECT_FALSE(Holds(image, "systemctl"));
}

}  // namespace
