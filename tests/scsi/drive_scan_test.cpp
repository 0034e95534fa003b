/*
 * Drives ScanAndSelectDrive against the scriptable test layer bound to a scratch folder, whose
 * script lines declare devices and override individual INQUIRY answers. Each test captures
 * standard output and checks the exact listing, the returned selection, the count of listed drives
 * and, where it matters, the global driveAddress. The prompt tests feed typed text through
 * standard input when no drive number is given. The layer is unbound after every test so that one
 * script never leaks into the next.
 */
#include <string>

#include <gtest/gtest.h>

#include "scsi/drive_scan.h"
#include "scsi/transport.h"
#include "scsi_test_support.h"

namespace {

// One listing line; the INQUIRY text is the 28 bytes of vendor, product and revision.
std::string Line(int n, char letter, std::string text, const char* address) {
    // Padding to 28 with spaces lets short identities such as "NO LETTER DRIVE" match the listing,
    // which prints the INQUIRY text at its full width.
    text.resize(28, ' ');
    return "  " + std::to_string(n) + ") [" + letter + ":] " + text + " - " + address + " (Use /" + std::to_string(n) +
           " for this drive)\r\n";
}

std::string Failed(int n, const char* address) {
    return "  " + std::to_string(n) + ") Timeout or error scanning drive " + address + "\r\n";
}

// Every scan prints this before anything else, so the expected texts of the cases leave it out.
const std::string kHeader = "Scanning for installed CD-ROM Devices...\r\n\r\n";
const std::string kThreeDrives =
    "device 0 0 0 letter D inquiry HL-DT-STDVDRAM GH24NSB0 LW00\n"
    "device 0 1 0 letter E inquiry PLEXTOR DVDR   PX-716A  1.11\n"
    "device 0 4 1 letter F inquiry TSSTcorpCDDVDW SH-S203B SB00\n";
const std::string kLine1 = Line(1, 'D', "HL-DT-STDVDRAM GH24NSB0 LW00", "0:0:0");
const std::string kLine2 = Line(2, 'E', "PLEXTOR DVDR   PX-716A  1.11", "0:1:0");
const std::string kLine3 = Line(3, 'F', "TSSTcorpCDDVDW SH-S203B SB00", "0:4:1");
const std::string kThreeLines = kLine1 + kLine2 + kLine3;
const std::string kPrompt = "\r\nNo CD-ROM drive ID was specified.\r\n\r\nPlease select one from the list above:> ";
const std::string kInvalid = "\r\nError: An invalid drive ID was entered\r\n";

// requested is the drive number given, 0 to be prompted or kListDrivesOnly to list only; listed is
// the count the scan reports back.
struct ScanCase {
    const char* name;
    std::string script;
    std::int8_t requested;
    std::string expected;  // after the header
    bool selected;
    int listed;
};

class DriveScanTest : public ::testing::TestWithParam<ScanCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

TEST_P(DriveScanTest, ListsAndSelects) {
    const ScanCase& c = GetParam();
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, c.script), nullptr);
    // Starting at -1 makes a call that never sets the count fail the check, since no case expects
    // -1.
    int listed = -1;
    StdoutCapture out;
    EXPECT_EQ(ScanAndSelectDrive(c.requested, listed), c.selected);
    EXPECT_EQ(out.Finish(), kHeader + c.expected);
    EXPECT_EQ(listed, c.listed);
}

// The second drive's INQUIRY ends with status 4 and sense data, so its line becomes a failure line
// followed by the text of that sense.
const std::string kInquiryFailures =
    kThreeDrives + "answer opcode 0x12 at 0 1 0 status 4" + SenseLine(2, 0x04, 0x01) + "\n";

// In these cases a requested number with no drives ends in the "does not exist" error and not in
// "No CD-ROM devices found"; a status answered without sense data gets a failure line with no
// text; devices of type 0 and the one answering its query with 0x82 are not counted, and a drive
// without a letter shows '?'; the listing runs by adapter, then target, then LUN, whatever the
// order of the script.
INSTANTIATE_TEST_SUITE_P(
    Scan, DriveScanTest,
    ::testing::Values(
        ScanCase{"SelectsByNumber", kThreeDrives, 2, kThreeLines + "\r\nDrive ID #2 was selected... Continuing...\r\n",
                 true, 3},
        ScanCase{"NumberTooHigh", kThreeDrives, 4,
                 kThreeLines + "\r\nError: Drive 4 does not exist or could not be selected\r\n", false, 3},
        ScanCase{"ListOnly", kThreeDrives, kListDrivesOnly, kThreeLines, false, 3},
        ScanCase{"ListOnlyWithoutDrives", "", kListDrivesOnly, "Error: No CD-ROM devices found\r\n", false, 0},
        ScanCase{"NoNumberWithoutDrives", "", 0, "Error: No CD-ROM devices found\r\n", false, 0},
        ScanCase{"NumberWithoutDrives", "", 1, "\r\nError: Drive 1 does not exist or could not be selected\r\n", false,
                 0},
        // A drive whose INQUIRY fails keeps its number but cannot be chosen by it.
        ScanCase{"InquiryFailureKeepsItsNumber", kInquiryFailures, 2,
                 kLine1 + Failed(2, "0:1:0") + "Error: Device is in the process of becoming ready\r\n" + kLine3 +
                     "\r\nError: Drive 2 does not exist or could not be selected\r\n",
                 false, 3},
        ScanCase{"InquiryStatusWithItsText", kThreeDrives + "answer opcode 0x12 at 0 0 0 status 0xE5 immediate\n", 3,
                 Failed(1, "0:0:0") + "Error: Insufficient resources available at present to execute command\r\n" +
                     kLine2 + kLine3 + "\r\nDrive ID #3 was selected... Continuing...\r\n",
                 true, 3},
        ScanCase{"InquiryErrorWithoutSenseHasNoText", kThreeDrives + "answer opcode 0x12 at 0 0 0 status 4 target 8\n",
                 kListDrivesOnly, Failed(1, "0:0:0") + kLine2 + kLine3, false, 3},
        ScanCase{"OnlyCdromDevicesCount",
                 "device 0 0 0 type 0 inquiry DISK\n"
                 "device 0 2 0 query 0x82 inquiry GONE\n"
                 "device 0 3 0 letter none inquiry NO LETTER DRIVE\n",
                 1, Line(1, '?', "NO LETTER DRIVE", "0:3:0") + "\r\nDrive ID #1 was selected... Continuing...\r\n",
                 true, 1},
        ScanCase{"AdapterOutermostLunInnermost",
                 "support 0x0102\ndevice 1 0 0 letter H inquiry SECOND ADAPTER\n"
                 "device 0 7 3 letter G inquiry FIRST ADAPTER LUN 3\n"
                 "device 0 7 1 letter F inquiry FIRST ADAPTER LUN 1\n",
                 kListDrivesOnly,
                 Line(1, 'F', "FIRST ADAPTER LUN 1", "0:7:1") + Line(2, 'G', "FIRST ADAPTER LUN 3", "0:7:3") +
                     Line(3, 'H', "SECOND ADAPTER", "1:0:0"),
                 false, 3}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Drive i sits at adapter i / 8, target i % 8, LUN 0, so the 32nd drive (i = 31) is at 3:7:0 and
// the 33rd at 4:0:0.
std::string ManyDrives(int count) {
    std::string script = "support 0x0105\n";
    for (int i = 0; i < count; ++i)
        script += "device " + std::to_string(i / 8) + " " + std::to_string(i % 8) + " 0 letter none inquiry DRIVE " +
                  std::to_string(i + 1) + "\n";
    return script;
}

// The 32nd drive is still taken when asked for, yet the scan stops right after listing it, prints
// the limit notice and no "was selected" line; the 33rd is never queried or listed.
TEST(DriveScanLimit, ThirtySecondRequestedDriveIsSelectedWithoutItsLine) {
    ScratchDir folder;
    testlayer::Control* control = BindTestLayer(folder, ManyDrives(33));
    ASSERT_NE(control, nullptr);
    int listed = 0;
    StdoutCapture out;
    EXPECT_TRUE(ScanAndSelectDrive(32, listed));
    const std::string text = out.Finish();
    EXPECT_EQ(listed, 32);
    EXPECT_NE(text.find("  32) [?:] DRIVE 32"), std::string::npos);
    EXPECT_EQ(text.find("DRIVE 33"), std::string::npos);
    EXPECT_TRUE(text.ends_with("(Use /32 for this drive)\r\nNotice: Drive scan limit was reached. Aborting...\r\n"));
    EXPECT_EQ(text.find("was selected"), std::string::npos);
    // The scan stopped at the 32nd drive: 3 adapters and 7 targets of the 4th, 8 LUNs each.
    EXPECT_EQ(control->queryCount, 3 * 64 + 7 * 8 + 1);
    // Index 31 gives adapter 31 / 8 = 3 and target 31 % 8 = 7, the address of the drive that was
    // selected.
    EXPECT_EQ(driveAddress.adapter, 3);
    EXPECT_EQ(driveAddress.target, 7);
    UnbindTestLayer();
}

// Asking for the 33rd drive fails, but the output ends at the limit notice and not with an error
// saying the drive does not exist.
TEST(DriveScanLimit, NumberBeyondTheLimitIsNotReportedAsMissing) {
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, ManyDrives(33)), nullptr);
    int listed = 0;
    StdoutCapture out;
    EXPECT_FALSE(ScanAndSelectDrive(33, listed));
    const std::string text = out.Finish();
    EXPECT_TRUE(text.ends_with("(Use /32 for this drive)\r\nNotice: Drive scan limit was reached. Aborting...\r\n"));
    UnbindTestLayer();
}

// The script line that answers the INQUIRY of the drive at 0:0:0 with these
// 28 bytes of vendor, product and revision behind a CD-ROM's first 8 bytes.
std::string InquiryBytes(const std::string& identity) {
    // The first byte 0x05 is the SCSI peripheral device type of a CD/DVD drive and 0x80 marks the
    // medium as removable; the identity bytes follow as decimal values, so a zero or control byte
    // can be written into the script.
    std::string line = "answer opcode 0x12 at 0 0 0 data 0x05 0x80 0x05 0x32 0x1F 0 0 0";
    for (unsigned char byte : identity) line += " " + std::to_string(byte);
    return line + "\n";
}

// What a drive names itself, and the letter the layer gives it, are outside
// text: escape sequences (ESC and the 8-bit CSI 0x9B), bell and DEL would
// reach the terminal as commands. Every control byte is shown as "_"; Latin-1
// letters stay; a zero byte ends the identification.
TEST(DriveScanTexts, ControlBytesOfTheIdentificationShownAsUnderscores) {
    // The shown texts hold the rule: bytes below 0x20, 0x7F and 0x80 to 0x9F become "_", while
    // 0xA0 to 0xFF stay; after a zero byte the text is cut short and is not padded back to 28.
    const struct {
        const char* name;
        std::string letter;    // as the layer gives it
        std::string identity;  // 28 bytes
        std::string shown;     // letter and identity as listed
    } cases[] = {
        {"escape sequences", "\x1b",
         std::string("\x1b[2J\x9b"
                     "2J\x7f"
                     "\x1b]0;own\x07"
                     "\x1b[8m\x85\xe9\xa0\xff"
                     "\x90\x9f\x80\x01",
                     28),
         "[_:] _[2J_2J__]0;own__[8m_\xe9\xa0\xff____"},
        {"a zero byte ends the text", "\x9b", std::string("VENDOR\x1b[\0PRODUCT\x9b         1.00", 28),
         "[_:] VENDOR_["},
        {"plain", "D", "PIONEER DVD-RW  DVR-111D1.29", "[D:] PIONEER DVD-RW  DVR-111D1.29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A literal with an embedded zero is built with an explicit length of 28, so this confirms
        // that every case fills exactly the INQUIRY identification field.
        ASSERT_EQ(c.identity.size(), 28u);
        ScratchDir folder;
        ASSERT_NE(BindTestLayer(folder, "device 0 0 0 letter " + c.letter + "\n" + InquiryBytes(c.identity)), nullptr);
        int listed = 0;
        StdoutCapture out;
        // Listing only, the scan returns false whatever it finds, so only the printed line is
        // compared.
        EXPECT_FALSE(ScanAndSelectDrive(kListDrivesOnly, listed));
        EXPECT_EQ(out.Finish(), kHeader + "  1) " + c.shown + " - 0:0:0 (Use /1 for this drive)\r\n");
        UnbindTestLayer();
    }
}

struct PromptCase {
    const char* name;
    std::string typed;
    // chosen is the drive number expected to be selected from the three-drive list.
    int chosen;  // 0: refused
};

class DrivePromptTest : public ::testing::TestWithParam<PromptCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

TEST_P(DrivePromptTest, TakesOnlyANumberOfTheList) {
    const PromptCase& c = GetParam();
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, kThreeDrives), nullptr);
    // A sentinel address: a refused entry must leave it untouched, as the check on adapter 9 below
    // confirms.
    driveAddress = {9, 9, 9};
    int listed = 0;
    StdinFeed input(c.typed);
    StdoutCapture out;
    // Requesting drive 0 makes the scan prompt and read the fed input after listing the three
    // drives.
    EXPECT_EQ(ScanAndSelectDrive(0, listed), c.chosen != 0);
    const std::string outcome =
        c.chosen != 0 ? "\r\nDrive ID #" + std::to_string(c.chosen) + " was selected... Continuing...\r\n" : kInvalid;
    EXPECT_EQ(out.Finish(), kHeader + kThreeLines + kPrompt + outcome);
    // Drive 3 is the one at 0:4:1, so its target and LUN show that the address came from the list
    // entry.
    if (c.chosen == 3) {
        EXPECT_EQ(driveAddress.target, 4);
        EXPECT_EQ(driveAddress.lun, 1);
    }
    if (c.chosen == 0) {
        EXPECT_EQ(driveAddress.adapter, 9);
    }
}

// The numbers 257 and 4294967298 are refused, not truncated to 1 or 2, and leading zeros are
// accepted; empty lines are read again, a number without a line end at the end of input still
// counts, and in "drive 2 please" the digits are found inside the text.
INSTANTIATE_TEST_SUITE_P(Prompt, DrivePromptTest,
                         ::testing::Values(PromptCase{"Lf", "2\n", 2}, PromptCase{"CrLf", "3\r\n", 3},
                                           PromptCase{"EmptyLinesAreReadAgain", "\n\r\n\n1\n", 1},
                                           PromptCase{"NoLineEndAtEndOfInput", "3", 3}, PromptCase{"Zero", "0\n", 0},
                                           PromptCase{"Negative", "-2\n", 0}, PromptCase{"AboveTheCount", "4\n", 0},
                                           PromptCase{"WouldWrapTo1", "257\n", 0},
                                           PromptCase{"WouldWrapIn32Bits", "4294967298\n", 0},
                                           PromptCase{"LeadingZeros", "0000000000002\n", 2},
                                           PromptCase{"NoDigits", "abc\n", 0}, PromptCase{"EndOfInput", "", 0},
                                           PromptCase{"EmptyThenEndOfInput", "\n\n", 0},
                                           PromptCase{"TextAroundTheNumber", "drive 2 please\n", 2}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

}  // namespace
