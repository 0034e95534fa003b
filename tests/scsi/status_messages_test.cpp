/*
 * Tests AspiStatusMessage, which turns an ASPI status and the global senseInfo into a message
 * text. For status 4 (SS_ERR) it looks the recorded key, ASC and ASCQ up per key, names refused
 * commands by opcode and reports short transfers. It clears the key and the short-transfer flag,
 * so the same failure asked again gives the fallback. Other statuses use a status table or the
 * caller's fallback and leave senseInfo alone.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "scsi/status_messages.h"
#include "scsi/transport.h"

namespace {

constexpr const char* kFallback = "the caller's fallback";

// keyAfter is the sense key senseInfo must hold after the call; 0 means the key was used up.
struct SenseCase {
    unsigned status;
    SenseInfo recorded;
    const char* fallback;
    const char* expected;  // nullptr: the result is nullptr
    std::uint8_t keyAfter;
};

class StatusMessageTest : public ::testing::TestWithParam<SenseCase> {};

TEST_P(StatusMessageTest, GivesTheTextAndConsumesTheKey) {
    const SenseCase& c = GetParam();
    // senseInfo is global, so each case assigns it whole; the brace form leaves the opcode and
    // short-transfer flag zero.
    senseInfo = c.recorded;
    const char* text = AspiStatusMessage(c.status, c.fallback);
    if (c.expected == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
    }
    EXPECT_EQ(senseInfo.senseKey, c.keyAfter);
    // ASC and ASCQ are never touched.
    EXPECT_EQ(senseInfo.asc, c.recorded.asc);
    EXPECT_EQ(senseInfo.ascq, c.recorded.ascq);
}

// When ASC and ASCQ have no exact entry, keys 3, 4, 5 and 0x0B give a generic text for the key
// (for example 3, 0x11, 0x02 gives "Unknown medium error"), but key 1 gives the fallback. A null
// fallback comes back as nullptr.
INSTANTIATE_TEST_SUITE_P(
    SenseTables, StatusMessageTest,
    ::testing::Values(
        SenseCase{4, {3, 0x11, 0x00}, kFallback, "Unrecovered read error", 0},
        SenseCase{4, {3, 0x11, 0x02}, kFallback, "Unknown medium error", 0},
        SenseCase{4, {1, 0x11, 0x00}, kFallback, kFallback, 0},
        SenseCase{4, {1, 0x17, 0x01}, kFallback, "Recovered data with retries", 0},
        SenseCase{4, {1, 0x18, 0x04}, kFallback, "Recovered data with Layered-Error Correction (L-EC)", 0},
        SenseCase{4, {2, 0x04, 0x05}, kFallback, "Device not ready, cause not reportable", 0},
        SenseCase{4, {2, 0x04, 0x01}, kFallback, "Device is in the process of becoming ready", 0},
        SenseCase{4, {2, 0x3A, 0x02}, kFallback, "Medium not present - tray open", 0},
        SenseCase{
            4, {3, 0x02, 0x00}, kFallback, "No seek complete (Unreadable sector: unburned/gap/bad disc or lens)", 0},
        SenseCase{4, {4, 0x3E, 0x00}, kFallback, "Unknown hardware failure", 0},
        SenseCase{4, {4, 0x3E, 0x02}, kFallback, "Timeout on Device", 0},
        SenseCase{4, {5, 0x24, 0x00}, kFallback, "Invalid field in Command Descriptor Block", 0},
        SenseCase{4, {5, 0x24, 0x01}, kFallback, "Illegal request", 0},
        SenseCase{4, {6, 0x5D, 0xFF}, kFallback, "Failure prediction threshold exceeded (false)", 0},
        SenseCase{4, {6, 0x5D, 0x01}, kFallback, "An issue with the device requires your attention", 0},
        SenseCase{4, {6, 0x28, 0x00}, kFallback, "Not ready to ready change, medium may have changed", 0},
        SenseCase{4, {0x0B, 0x00, 0x00}, kFallback, "Command aborted for unknown reason - it may be retried", 0},
        SenseCase{4, {0x0B, 0x45, 0x01}, kFallback, "Command aborted for unknown reason - it may be retried", 0},
        SenseCase{4, {0x0B, 0x4D, 0x2C}, kFallback, "Tagged overlapped commands", 0},
        SenseCase{4, {0x0B, 0x00, 0x06}, kFallback, "I/O process terminated", 0},
        // Keys without a table give the fallback, and are consumed all the same.
        SenseCase{4, {7, 0x11, 0x00}, kFallback, kFallback, 0}, SenseCase{4, {0x0F, 0x00, 0x00}, nullptr, nullptr, 0},
        // Nothing recorded: the fallback, and nothing changes.
        SenseCase{4, {0, 0x11, 0x00}, kFallback, kFallback, 0},
        // Statuses other than SS_ERR leave the recorded sense alone.
        SenseCase{0xE1, {3, 0x11, 0x00}, kFallback, "CDB buffers require specific aligning", 3},
        SenseCase{0x83, {3, 0x11, 0x00}, kFallback, kFallback, 3},
        SenseCase{0, {3, 0x11, 0x00}, kFallback, kFallback, 3}, SenseCase{1, {0, 0, 0}, kFallback, kFallback, 0},
        SenseCase{2, {0, 0, 0}, kFallback, kFallback, 0}, SenseCase{3, {0, 0, 0}, kFallback, kFallback, 0},
        SenseCase{0xDF, {0, 0, 0}, kFallback, kFallback, 0}, SenseCase{0xEC, {0, 0, 0}, kFallback, kFallback, 0},
        SenseCase{0x183, {0, 0, 0}, kFallback, kFallback, 0}, SenseCase{0x83, {0, 0, 0}, nullptr, nullptr, 0}));

// A command the drive does not know is named with its opcode; the same
// sense of another key or code is not a refusal.
TEST(StatusMessage, ARefusedCommandIsNamed) {
    // Key 5, ASC 0x20 with the opcode as the fourth field marks a refused command. Known opcodes
    // are named, as in "READ CD (BEh)". In the A8h row the ASCQ has no text of its own, so the
    // reason is the key's generic text and the command is shown only by its opcode.
    struct Row {
        SenseInfo recorded;
        const char* text;
    };
    const Row kRows[] = {
        {{5, 0x20, 0x00, 0xBE}, "READ CD (BEh) refused: Invalid Command operation code"},
        {{5, 0x20, 0x00, 0x44}, "READ HEADER (44h) refused: Invalid Command operation code"},
        {{5, 0x20, 0x00, 0x43}, "READ TOC/PMA/ATIP (43h) refused: Invalid Command operation code"},
        {{5, 0x20, 0x00, 0x28}, "READ(10) (28h) refused: Invalid Command operation code"},
        {{5, 0x20, 0x01, 0xA8}, "Command (A8h) refused: Illegal request"},
        {{5, 0x24, 0x00, 0xBE}, "Invalid field in Command Descriptor Block"},
        {{3, 0x20, 0x00, 0xBE}, "Unknown medium error"},
    };
    for (const Row& row : kRows) {
        senseInfo = row.recorded;
        EXPECT_STREQ(AspiStatusMessage(4, kFallback), row.text);
        // The first call used up the key, so the same sense now gives the fallback.
        EXPECT_STREQ(AspiStatusMessage(4, kFallback), kFallback);
    }
}

// A read the drive ended short failed without sense: it is said so once.
TEST(StatusMessage, AShortTransferIsSaidOnce) {
    // The fields are key, ASC, ASCQ, opcode and the short-transfer flag; with no key recorded, the
    // flag alone picks the text.
    senseInfo = SenseInfo{0, 0, 0, 0x28, true};
    EXPECT_STREQ(AspiStatusMessage(4, kFallback), "The drive sent fewer bytes than the command asked for");
    EXPECT_FALSE(senseInfo.shortTransfer);
    EXPECT_STREQ(AspiStatusMessage(4, kFallback), kFallback);
    // Sense, when there is any, speaks first.
    senseInfo = SenseInfo{3, 0x11, 0x00, 0x28, true};
    EXPECT_STREQ(AspiStatusMessage(4, kFallback), "Unrecovered read error");
}

TEST(StatusMessage, SameFailureAskedTwiceGivesTheFallbackTheSecondTime) {
    // Only key, ASC and ASCQ are set; the opcode and flag are zero.
    senseInfo = {3, 0x11, 0x00};
    EXPECT_STREQ(AspiStatusMessage(4, kFallback), "Unrecovered read error");
    EXPECT_STREQ(AspiStatusMessage(4, kFallback), kFallback);
}

// Statuses 0x80 to 0x82 and 0xE0 to 0xEB each have a fixed text, given even with a null fallback;
// senseInfo is cleared for each row so no recorded sense can take precedence.
TEST(StatusMessage, EveryAspiStatusHasItsText) {
    struct Row {
        unsigned status;
        const char* text;
    };
    constexpr Row kRows[] = {
        {0x80, "An invalid Command Descriptor Block was passed"},
        {0x81, "An invalid host adapter ID was specified"},
        {0x82, "ATAPI/SCSI device not installed/detected"},
        {0xE0, "One or more parameters in the CDB were set incorrectly"},
        {0xE1, "CDB buffers require specific aligning"},
        {0xE2, "ASPI32 cannot be run under the Windows 3.1x Win32 subsystem"},
        {0xE3, "Could not find the ASPI manager"},
        {0xE4, "A general internal failure has occurred within ASPI"},
        {0xE5, "Insufficient resources available at present to execute command"},
        {0xE6, "Buffer size too big to handle"},
        {0xE7, "The DLL and VXD components of ASPI don't version check"},
        {0xE8, "There are no host adapters to manage"},
        {0xE9, "Couldn't allocate sufficient resources for initialization"},
        {0xEA, "Call came to ASPI after being shutdown"},
        {0xEB, "The ASPI DLL or other components are incorrectly installed"},
    };
    for (const Row& row : kRows) {
        senseInfo = {};
        EXPECT_STREQ(AspiStatusMessage(row.status, nullptr), row.text) << std::hex << row.status;
    }
}

}  // namespace
