// The demo disc maker: the same bytes every run, and through the drive the
// TOC of "Deden no Den (J)" with a readable data track and audible audio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/virtual/layer_client.h"

namespace {

TEST(DemoDisc, IsDeterministicAndHasTheRecordsLayout) {
    vtest::ScratchDir one, two;
    ASSERT_EQ(std::system((std::string("'") + MAKE_DEMO_DISC_PATH + "' '" + one.path() + "' > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((std::string("'") + MAKE_DEMO_DISC_PATH + "' '" + two.path() + "' > /dev/null").c_str()), 0);
    for (const char* name : {"Demo.cue", "01 Demo.wav", "02 Demo.iso"}) {
        std::vector<std::uint8_t> a = vtest::ReadFileBytes(one.File(name)), b = vtest::ReadFileBytes(two.File(name));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name;
    }
    EXPECT_EQ(vtest::ReadFileBytes(one.File("02 Demo.iso")).size(), 423u * 2048);

    vtest::Layer layer(one.File("Demo.cue"));
    std::vector<std::uint8_t> buf(63504);
    ASSERT_EQ(layer.Exec({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, buf.data(), 804).status, aspi::SS_COMP);
    EXPECT_EQ(buf[3], 2);
    EXPECT_EQ(vtest::Be32(&buf[4 + 4]), 0u);
    EXPECT_EQ(buf[4 + 8 + 1], 0x14);
    EXPECT_EQ(vtest::Be32(&buf[4 + 8 + 4]), 3590u);
    EXPECT_EQ(vtest::Be32(&buf[4 + 16 + 4]), 4013u);
    ASSERT_EQ(layer.Exec({0x28, 0, 0, 0, 0x0E, 0x06, 0, 0, 1, 0}, buf.data(), 63504).status, aspi::SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 15), "ORVEX DEMO DISC");
    ASSERT_EQ(layer.Exec({0xBE, 0x04, 0, 0, 0x03, 0xE8, 0, 0, 27, 0xF8, 0, 0}, buf.data(), 63504).status,
              aspi::SS_COMP);
    int loud = 0;  // thirteen seconds in, the music is playing
    for (std::size_t i = 0; i + 1 < 27 * 2352; i += 2)
        loud += std::abs(std::int16_t(buf[i] | (buf[i + 1] << 8))) > 3000;
    EXPECT_GT(loud, 1000);
}

}  // namespace
