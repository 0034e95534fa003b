/*
 * Checks WaitForUnitReady against a scripted test layer by comparing the status it returns, the
 * commands it sends and the sleeps it asks for. The expected runs show the wait: a TEST UNIT
 * READY, then a START STOP UNIT when there is no medium, then polls 250 ms apart while the drive
 * is becoming ready or reports a medium change, for at most 61 polls and 60 sleeps.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scsi/transport.h"
#include "scsi/unit_ready.h"
#include "scsi_test_support.h"

namespace {

// CountSleep fills this instead of really waiting. Each parameterised run clears it before the
// wait.
std::vector<unsigned> sleeps;

void CountSleep(unsigned milliseconds) { sleeps.push_back(milliseconds); }

struct ReadyCase {
    const char* name;
    std::string script;
    std::uint8_t status;
    std::string opcodes;  // the commands sent, in order: T = TEST UNIT READY, L = START STOP UNIT
    std::size_t sleepCount;
};

class UnitReadyTest : public ::testing::TestWithParam<ReadyCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

std::string Repeat(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// Each line answers the next TEST UNIT READY (opcode 0) once, with status 4 and the given sense.
// ReadyAtOnce shows that a command with no scripted answer ends the wait with status 1.
const std::string kBecomingReady = "answer opcode 0 times 1 status 4" + SenseLine(2, 0x04, 0x01) + "\n";
const std::string kMediumChanged = "answer opcode 0 times 1 status 4" + SenseLine(6, 0x28, 0x00) + "\n";
const std::string kNoMedium = "answer opcode 0 times 1 status 4" + SenseLine(2, 0x3A, 0x00) + "\n";

TEST_P(UnitReadyTest, PollsAsTheDriveAnswers) {
    const ReadyCase& c = GetParam();
    ScratchDir folder;
    testlayer::Control* control = BindTestLayer(folder, c.script);
    ASSERT_NE(control, nullptr);
    sleeps.clear();
    EXPECT_EQ(WaitForUnitReady(CountSleep), c.status);
    std::string opcodes;
    // Any opcode other than 0 counts as L, so this only tells the two commands apart.
    for (int i = 0; i < control->recordCount; ++i) opcodes += control->records[i].block.CDBByte[0] == 0 ? 'T' : 'L';
    EXPECT_EQ(opcodes, c.opcodes);
    EXPECT_EQ(sleeps.size(), c.sleepCount);
    for (unsigned ms : sleeps) EXPECT_EQ(ms, 250u);
}

// In ReadyAtTheLastPoll, 60 becoming-ready answers cover polls 1 to 60, and the 61st poll gets the
// default answer and succeeds. NeverReady adds one more such answer, so the wait fails with status
// 4 after the same 60 sleeps.
INSTANTIATE_TEST_SUITE_P(
    Wait, UnitReadyTest,
    ::testing::Values(
        ReadyCase{"ReadyAtOnce", "", 1, "T", 0},
        ReadyCase{"LoadFails", kNoMedium + "answer opcode 0x1B status 4" + SenseLine(2, 0x3A, 0x01) + "\n", 4, "TL", 0},
        ReadyCase{"BecomesReady", kNoMedium + kBecomingReady + kBecomingReady, 1, "TLTTT", 2},
        ReadyCase{"MediumChangedThenReady", kNoMedium + kMediumChanged, 1, "TLTT", 1},
        ReadyCase{"OtherSenseEndsAtOnce", kNoMedium + kBecomingReady + kNoMedium, 4, "TLTT", 1},
        ReadyCase{"FailureWithoutSenseEndsAtOnce", kNoMedium + "answer opcode 0 times 1 status 0x82\n", 0x82, "TLT", 0},
        ReadyCase{"NeverReady", kNoMedium + Repeat(kBecomingReady, 61), 4, "TL" + std::string(61, 'T'), 60},
        ReadyCase{"ReadyAtTheLastPoll", kNoMedium + Repeat(kBecomingReady, 60), 1, "TL" + std::string(61, 'T'), 60}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

TEST(UnitReady, FailedWaitLeavesTheLastSenseForItsMessage) {
    ScratchDir folder;
    // The last poll answers no medium, so senseInfo must hold that sense (key 2, code 0x3A) and
    // not the earlier becoming-ready one.
    ASSERT_NE(BindTestLayer(folder, kNoMedium + kBecomingReady + kNoMedium), nullptr);
    EXPECT_EQ(WaitForUnitReady(CountSleep), 4);
    EXPECT_EQ(senseInfo.senseKey, 2);
    EXPECT_EQ(senseInfo.asc, 0x3A);
    UnbindTestLayer();
}

}  // namespace
