// Drive preparation against drives of known behaviour: the virtual drive
// with profiles, and the scriptable layer where a drive must fail in a way
// no profile gives, or where the bytes sent must be seen.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frame/abort.h"
#include "scsi/mmc_commands.h"
#include "session/drive_preparation.h"
#include "tests/prep/prep_support.h"
#include "tests/support/console_text.h"
#include "tests/support/reply_fields.h"
#include "tests/support/stdio_capture.h"

namespace {

using prep::ScriptedDrive;
using prep::VirtualDrive;
using testsupport::Be16;
using testsupport::StdoutCapture;

// The three capability lines, with the blank line before them, that ReportDriveCapabilities prints
// for a drive reporting all three bits; nothing follows them when the stream is accurate.
const std::string kYesYesYes =
    "\r\nRead R-W Subcode Supported: Yes\r\n"
    "CD-DA Commands Supported  : Yes\r\n"
    "CD-DA Stream-Is-Accurate  : Yes\r\n";

// The two warnings after an inaccurate stream, as the runs on such a drive
// print them: with /FORCERIP, and without (the refusal ends the run).
const std::string kOverride = testsupport::From(testsupport::Golden("rip_e2e/forced_rip.golden"),
                                                "CD-DA Stream-Is-Accurate  : No", "Read Speed(s) Supported");
const std::string kRefusal =
    testsupport::From(testsupport::Golden("rip_e2e/inaccurate_drive.golden"), "CD-DA Stream-Is-Accurate  : No");

// One drive's capabilities byte as the profile gives it, whether /FORCERIP is set, the verdict
// ReportDriveCapabilities must return and the exact text it must print.
struct CapabilityCase {
    const char* name;
    const char* capabilities;
    bool forceRip;
    bool goesOn;
    std::string output;
};

// Names the case by its name alone in gtest's messages, instead of a byte dump of the struct.
void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.name; }

class Capabilities : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(Capabilities, LinesAndVerdict) {
    const CapabilityCase& c = GetParam();
    // The profile's capabilities value becomes the byte the virtual drive reports in its 2Ah page.
    VirtualDrive drive(std::string("capabilities = ") + c.capabilities + "\n");
    ASSERT_TRUE(drive.bound);
    std::uint8_t buffer[255] = {};
    const std::uint8_t* page = ModeSensePage(0x2A, buffer, 30, 16);
    ASSERT_NE(page, nullptr);
    StdoutCapture out;
    // The verdict is whether the run goes on; in this table it is false only for an inaccurate
    // stream without forceRip.
    const bool goesOn = ReportDriveCapabilities(page, c.forceRip);
    EXPECT_EQ(out.Finish(), c.output);
    EXPECT_EQ(goesOn, c.goesOn);
}

// Reading the rows: bit 0 prints CD-DA Commands, bit 1 Stream-Is-Accurate and bit 2 R-W Subcode,
// so 0x05 gives Yes, Yes, then the refusal, and 0x01 with /FORCERIP gives No, Yes, then the
// override.
INSTANTIATE_TEST_SUITE_P(
    Drives, Capabilities,
    ::testing::Values(
        CapabilityCase{"Accurate", "0x07", false, true, kYesYesYes},
        CapabilityCase{"AccurateForced", "0x07", true, true, kYesYesYes},
        CapabilityCase{"AccurateOnly", "0x02", false, true,
                       "\r\nRead R-W Subcode Supported: No\r\nCD-DA Commands Supported  : No\r\n"
                       "CD-DA Stream-Is-Accurate  : Yes\r\n"},
        // Bits 0 and 2 are reported only; bit 1 alone refuses.
        CapabilityCase{"NotAccurate", "0x05", false, false,
                       "\r\nRead R-W Subcode Supported: Yes\r\nCD-DA Commands Supported  : Yes\r\n" + kRefusal},
        CapabilityCase{"NotAccurateForced", "0x01", true, true,
                       "\r\nRead R-W Subcode Supported: No\r\nCD-DA Commands Supported  : Yes\r\n" + kOverride},
        CapabilityCase{"NothingForced", "0x00", true, true,
                       "\r\nRead R-W Subcode Supported: No\r\nCD-DA Commands Supported  : No\r\n" + kOverride}),
    [](const auto& info) { return std::string(info.param.name); });

// Speeds are read factors (x); readSpeed is what the settings ask before the call and
// readSpeedAfter what SelectReadSpeed leaves there, since a request of 0xFFFF is replaced by the
// maximum found while an unmet request is kept.
struct SpeedCase {
    const char* name;
    const char* profile;
    std::uint16_t readSpeed;
    std::uint16_t selected;
    std::uint16_t readSpeedAfter;
    std::string output;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speeds, ProbeSelectionAndNotice) {
    const SpeedCase& c = GetParam();
    VirtualDrive drive(c.profile);
    ASSERT_TRUE(drive.bound);
    RipSettings s{};
    s.readSpeed = c.readSpeed;
    // 0xEEEE is no speed any row expects, so every row proves SelectReadSpeed wrote selected.
    std::uint16_t selected = 0xEEEE;
    StdoutCapture out;
    EXPECT_TRUE(SelectReadSpeed(s, selected));
    EXPECT_EQ(out.Finish(), c.output);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(s.readSpeed, c.readSpeedAfter);
    // The drive is left at the selected speed.
    EXPECT_EQ(SpeedFactorOf(CurrentReadSpeed()), c.selected);
}

// The list the virtual drive reports when its profile names no speeds, as the rows with an empty
// profile or only a current speed show.
const std::string kSevenSpeeds = "Read Speed(s) Supported   : 48x 40x 32x 24x 16x 8x 4x\r\n";

// TooFast traces the cap: 100x is above the 48x maximum, so 48x is selected, the notice is printed
// and readSpeed stays 100; MaxNoNotice asks 0xFFFF, gets 48x with no notice, and readSpeed becomes
// 48.
INSTANTIATE_TEST_SUITE_P(
    Drives, Speeds,
    ::testing::Values(
        SpeedCase{"Default4x", "", 4, 4, 4, kSevenSpeeds + "Read Speed Selected       : 4x\r\n"},
        SpeedCase{"Requested16x", "speed = 8\n", 16, 16, 16, kSevenSpeeds + "Read Speed Selected       : 16x\r\n"},
        SpeedCase{"MaxNoNotice", "speed = 4\n", 0xFFFF, 48, 48, kSevenSpeeds + "Read Speed Selected       : 48x\r\n"},
        SpeedCase{"TooFast", "", 100, 48, 100,
                  kSevenSpeeds + "Read Speed Selected       : 48x\r\n"
                                 "Notice: Unable to set read speed at 100x (48x will be used)\r\n"},
        // 5x is asked for as 882 kB/s; the drive takes the 4x below it.
        SpeedCase{"BetweenSpeeds", "speeds = 24 16 8 4\n", 5, 4, 5,
                  "Read Speed(s) Supported   : 24x 16x 8x 4x\r\nRead Speed Selected       : 4x\r\n"
                  "Notice: Unable to set read speed at 5x (4x will be used)\r\n"},
        // 1x reads back as 176 kB/s, still 1x.
        SpeedCase{"SingleSpeed", "speeds = 8 1\n", 1, 1, 1,
                  "Read Speed(s) Supported   : 8x 1x\r\nRead Speed Selected       : 1x\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// SpeedFactorOf turns the drive's reported speed into a whole factor; a reading of 0 gives 0x.
TEST(SpeedFactor, RoundsTheReadingToTheNearestX) {
    EXPECT_EQ(SpeedFactorOf(7056000), 40u);
    EXPECT_EQ(SpeedFactorOf(176000), 1u);
    EXPECT_EQ(SpeedFactorOf(8467000), 48u);
    EXPECT_EQ(SpeedFactorOf(0), 0u);
    // 2.5x is a half: it goes to the even neighbour.
    EXPECT_EQ(SpeedFactorOf(441250), 2u);
    // Taking 441250 as exactly 2.5x puts one x at 176500, so 617750 is 3.5x; rounding half to even
    // sends it up to 4, as 2.5x went down to 2.
    EXPECT_EQ(SpeedFactorOf(617750), 4u);
}

// The read speeds a scripted run sent with SET CD SPEED, in order (kB/s).
std::vector<std::uint16_t> SpeedsSent(const testlayer::Control& control) {
    // Opcode 0xBB is SET CD SPEED; bytes 2 and 3 of its CDB hold the read speed in big-endian
    // order, which Be16 reads back.
    std::vector<std::uint16_t> sent;
    for (int i = 0; i < control.recordCount; ++i)
        if (control.records[i].block.CDBByte[0] == 0xBB) sent.push_back(Be16(control.records[i].block.CDBByte + 2));
    return sent;
}

TEST(SpeedProbe, UnreadableSpeedListsZeroOnceAndEnds) {
    // Every MODE SENSE (10) fails with sense key 5 and code 0x24, an invalid CDB field, so the
    // drive's speed list cannot be read.
    ScriptedDrive drive("answer opcode 0x5A status 4 target 2 sense 5 0x24 0\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    s.readSpeed = 4;
    std::uint16_t selected = 0xEEEE;
    StdoutCapture out;
    // Even with no list the probe returns true: a speed that cannot be read does not end the run.
    EXPECT_TRUE(SelectReadSpeed(s, selected));
    EXPECT_EQ(out.Finish(),
              "Read Speed(s) Supported   : 0x\r\nRead Speed Selected       : 0x\r\n"
              "Notice: Unable to set read speed at 4x (0x will be used)\r\n");
    // With nothing readable the selected factor is 0, and the notice sets it against the 4x asked.
    EXPECT_EQ(selected, 0);
    // The maximum, the step after 0x (the maximum again), then the requested 4x as 706 kB/s.
    EXPECT_EQ(SpeedsSent(*drive.control), (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 706}));
}

// A script under which the first SET CD SPEED fails, and the exact text that failure prints.
struct SpeedFailureCase {
    const char* name;
    const char* script;
    std::string output;
};

void PrintTo(const SpeedFailureCase& c, std::ostream* os) { *os << c.name; }

class SpeedFailure : public ::testing::TestWithParam<SpeedFailureCase> {};

// Whatever the failure, SelectReadSpeed returns true, selects 0, leaves the maximum request as it
// was and sends nothing after the one SET CD SPEED: no MODE SENSE is tried.
TEST_P(SpeedFailure, NothingListedNothingSelected) {
    ScriptedDrive drive(GetParam().script);
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    s.readSpeed = 0xFFFF;
    std::uint16_t selected = 0xEEEE;
    StdoutCapture out;
    EXPECT_TRUE(SelectReadSpeed(s, selected));
    EXPECT_EQ(out.Finish(), GetParam().output);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(s.readSpeed, 0xFFFF);
    EXPECT_EQ(SpeedsSent(*drive.control), (std::vector<std::uint16_t>{0xFFFF}));
    EXPECT_EQ(drive.control->recordCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SpeedFailure,
    ::testing::Values(SpeedFailureCase{"WithSense", "answer opcode 0xBB status 4 target 2 sense 5 0x24 0\n",
                                       "Error: Unable to set drive speed\r\n"
                                       "Detailed Error: Invalid field in Command Descriptor Block\r\n"},
                      // A failure without sense has no text to add.
                      SpeedFailureCase{"WithoutSense", "answer opcode 0xBB status 4\n",
                                       "Error: Unable to set drive speed\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// abortRequested is a process-wide flag set before the probe starts: the probe prints only the
// label of its first line, returns false and leaves readSpeed as asked.
TEST(SpeedProbe, AbortEndsTheProbe) {
    VirtualDrive drive("");
    ASSERT_TRUE(drive.bound);
    RipSettings s{};
    s.readSpeed = 4;
    std::uint16_t selected = 0xEEEE;
    abortRequested.store(1);
    StdoutCapture out;
    const bool goesOn = SelectReadSpeed(s, selected);
    const std::string said = out.Finish();
    // The flag is cleared before any expectation, so no later test in this process starts already
    // aborted.
    abortRequested.store(0);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(said, "Read Speed(s) Supported   :");
    EXPECT_EQ(s.readSpeed, 4);
}

// readRetry is the count the settings ask, 0 meaning none, and readRetryAfter what
// SetReadRetryCount leaves there; the printed count is what the drive reports afterwards.
struct RetryCase {
    const char* name;
    const char* profile;
    std::uint8_t readRetry;
    std::uint8_t readRetryAfter;
    std::string output;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryCount : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryCount, CountSetAndReported) {
    const RetryCase& c = GetParam();
    VirtualDrive drive(c.profile);
    ASSERT_TRUE(drive.bound);
    RipSettings s{};
    s.readRetry = c.readRetry;
    std::uint8_t buffer[255];
    // Filling with 0xEE keeps any zero left in the buffer from passing as a byte the drive sent.
    std::memset(buffer, 0xEE, sizeof buffer);
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), c.output);
    EXPECT_EQ(s.readRetry, c.readRetryAfter);
}

// In these rows, with nothing asked a drive count of 3 or 8 becomes 5 and one of 9 or 40 is kept
// with readRetry left at 0; an ask of 2 becomes 5 and an ask of 20 stays 20. Refused sets
// readRetry to 5 while the drive still prints 3, so the line comes from reading the page back.
INSTANTIATE_TEST_SUITE_P(
    Drives, RetryCount,
    ::testing::Values(RetryCase{"Drive3", "retry-count = 3\n", 0, 5, "[DATA] Read Retry Count   : 5\r\n"},
                      RetryCase{"Drive8", "retry-count = 8\n", 0, 5, "[DATA] Read Retry Count   : 5\r\n"},
                      RetryCase{"Drive9Kept", "retry-count = 9\n", 0, 0, "[DATA] Read Retry Count   : 9\r\n"},
                      RetryCase{"Drive40Kept", "retry-count = 40\n", 0, 0, "[DATA] Read Retry Count   : 40\r\n"},
                      RetryCase{"Asked2", "retry-count = 9\n", 2, 5, "[DATA] Read Retry Count   : 5\r\n"},
                      RetryCase{"Asked20", "retry-count = 9\n", 20, 20, "[DATA] Read Retry Count   : 20\r\n"},
                      // A drive that refuses the new count shows the count it kept.
                      RetryCase{"Refused", "retry-count = 3\nretry-select = no\n", 0, 5,
                                "[DATA] Read Retry Count   : 3\r\n"},
                      RetryCase{"RefusedAsked20", "retry-count = 9\nretry-select = no\n", 20, 20,
                                "[DATA] Read Retry Count   : 9\r\n"},
                      // The page lies after an 8-byte block descriptor and is sent back whole.
                      RetryCase{"BlockDescriptor", "retry-count = 3\nblock-descriptor = yes\n", 0, 5,
                                "[DATA] Read Retry Count   : 5\r\n"},
                      RetryCase{"BlockDescriptorAsked20", "retry-count = 9\nblock-descriptor = yes\n", 20, 20,
                                "[DATA] Read Retry Count   : 20\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryCountPage, NoPageNoLineNoChange) {
    // The page read fails: nothing is printed, readRetry keeps its 20 and no command follows the
    // single MODE SENSE.
    ScriptedDrive drive("answer opcode 0x5A status 4 target 2 sense 5 0x24 0\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    s.readRetry = 20;
    std::uint8_t buffer[255] = {};
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), "");
    EXPECT_EQ(s.readRetry, 20);
    ASSERT_EQ(drive.control->recordCount, 1);
    EXPECT_EQ(drive.control->records[0].block.CDBByte[0], 0x5A);
}

// MODE SENSE reply of page 01h after one block descriptor: 8 + 8 + 12 bytes.
// The drive marks the page saveable (PS) and reports count 3.
std::string ReplyWithBlockDescriptor(int count) {
    // Mode data length 0x1A is 26, so 28 bytes with its own two; block descriptor length 8 at
    // bytes 6 and 7; then page byte 0x81, page code 01h with the PS bit 0x80, page length 0x0A,
    // the 0x24 flags byte and the count.
    return "data 0x00 0x1A 0x00 0x00 0x00 0x00 0x00 0x08 "
           "0x00 0x00 0x0F 0xAD 0x00 0x00 0x08 0x00 "
           "0x81 0x0A 0x24 " +
           std::to_string(count) + " 0 0 0 0 0x03 0 0x12 0x34";
}

TEST(RetryCountPage, BlockDescriptorAndWholePageSent) {
    // The first two MODE SENSE answers, at 20 and at 28 bytes, report 3; the third, the read-back
    // after MODE SELECT, reports 5.
    ScriptedDrive drive("answer opcode 0x5A times 2 " + ReplyWithBlockDescriptor(3) + "\n" + "answer opcode 0x5A " +
                        ReplyWithBlockDescriptor(5) + "\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    std::uint8_t buffer[255] = {};
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), "[DATA] Read Retry Count   : 5\r\n");
    const testlayer::Control& c = *drive.control;
    // Four commands: MODE SENSE at 20 bytes, again at 28, MODE SELECT, then the read-back.
    ASSERT_EQ(c.recordCount, 4);
    // The usual 20 bytes first; the reply says 28, so it is read again whole.
    EXPECT_EQ(Be16(c.records[0].block.CDBByte + 7), 20);
    EXPECT_EQ(Be16(c.records[1].block.CDBByte + 7), 28);
    const testlayer::Record& select = c.records[2];
    ASSERT_EQ(select.block.CDBByte[0], 0x55);
    // Byte 1 is 0x10, the PF bit saying the data follows the page format.
    EXPECT_EQ(select.block.CDBByte[1], 0x10);
    EXPECT_EQ(Be16(select.block.CDBByte + 7), 28);
    // The transfer length matches the parameter list length in the CDB, so all 28 bytes are sent.
    EXPECT_EQ(select.block.SRB_BufLen, 28u);
    // The bytes sent are those read at 28 bytes, with the header's mode data length and the page's
    // PS bit cleared and the count changed; the descriptor and the trailing page bytes pass
    // unchanged.
    const std::vector<std::uint8_t> expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,                       // header: mode data length zeroed
        0x00, 0x00, 0x0F, 0xAD, 0x00, 0x00, 0x08, 0x00,                       // the block descriptor as read
        0x01, 0x0A, 0x24, 5,    0,    0,    0,    0,    0x03, 0, 0x12, 0x34,  // the page, PS cleared, count 5
    };
    EXPECT_EQ(std::vector<std::uint8_t>(select.dataOut, select.dataOut + 28), expected);
    // The count is read back at the length now known.
    EXPECT_EQ(c.records[3].block.CDBByte[0], 0x5A);
    EXPECT_EQ(Be16(c.records[3].block.CDBByte + 7), 28);
}

// A reply that ends inside the page: the page is not sent back cut short.
TEST(RetryCountPage, PageCutShortIsNotSent) {
    // The header says 14 + 2 = 16 bytes, but a page of length 0x0A at byte 8 needs 8 + 12 = 20; no
    // MODE SELECT is sent, the second command is another MODE SENSE, and the line shows the
    // drive's 3 though readRetry became 5.
    ScriptedDrive drive("answer opcode 0x5A data 0x00 0x0E 0 0 0 0 0 0 0x01 0x0A 0 3 0 0 0 0\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    std::uint8_t buffer[255] = {};
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), "[DATA] Read Retry Count   : 3\r\n");
    EXPECT_EQ(s.readRetry, 5);
    ASSERT_EQ(drive.control->recordCount, 2);
    EXPECT_EQ(drive.control->records[1].block.CDBByte[0], 0x5A);
}

TEST(RetryCountPage, WithoutBlockDescriptorTheUsualTwentyBytes) {
    // Mode data length 0x12 is 18, so 20 bytes in all: the first read already holds the whole
    // page, and the run is sense, select, then the read-back.
    ScriptedDrive drive(
        "answer opcode 0x5A times 1 data 0x00 0x12 0x70 0 0 0 0 0 0x01 0x0A 0x20 3 0 0 0 0 1 0 0 0\n"
        "answer opcode 0x5A data 0x00 0x12 0x70 0 0 0 0 0 0x01 0x0A 0x20 5 0 0 0 0 1 0 0 0\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    std::uint8_t buffer[255] = {};
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), "[DATA] Read Retry Count   : 5\r\n");
    const testlayer::Control& c = *drive.control;
    ASSERT_EQ(c.recordCount, 3);
    EXPECT_EQ(Be16(c.records[0].block.CDBByte + 7), 20);
    const testlayer::Record& select = c.records[1];
    ASSERT_EQ(select.block.CDBByte[0], 0x55);
    EXPECT_EQ(Be16(select.block.CDBByte + 7), 20);
    // Only the header's length bytes are cleared; its third byte, 0x70, is sent back as read, and
    // the page's PS bit is already clear.
    const std::vector<std::uint8_t> expected = {0, 0, 0x70, 0, 0, 0, 0, 0, 0x01, 0x0A, 0x20, 5, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(select.dataOut, select.dataOut + 20), expected);
}

// The drive's 12 is at least 9 and nothing is asked, so the count is kept: one MODE SENSE, no MODE
// SELECT, and the line shows 12 from that first reply.
TEST(RetryCountPage, KeptCountSendsNothing) {
    ScriptedDrive drive("answer opcode 0x5A data 0x00 0x12 0 0 0 0 0 0 0x01 0x0A 0 12 0 0 0 0 0 0 0 0\n");
    ASSERT_NE(drive.control, nullptr);
    RipSettings s{};
    std::uint8_t buffer[255] = {};
    StdoutCapture out;
    SetReadRetryCount(s, buffer);
    EXPECT_EQ(out.Finish(), "[DATA] Read Retry Count   : 12\r\n");
    EXPECT_EQ(drive.control->recordCount, 1);
}

}  // namespace
