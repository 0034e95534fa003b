/*
 * Tests the sg layer's building blocks and then the built library. It covers parsing srN names,
 * listing a device folder into a DeviceSet, mapping adapter, target and LUN to a device number and
 * drive letter, and turning a driver outcome into ASPI status, target status and fixed-format
 * sense. The parameterized suites cover SCSI, host and driver statuses, both sense formats and
 * transfer residuals. The last test loads the layer with dlopen and checks its answers on a
 * machine with no /dev/srN nodes.
 */
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "aspi/sg/sg_mapping.h"
#include "scsi_test_support.h"

namespace {

using sglayer::SgOutcome;

// Only "sr" followed by a decimal number from 0 to 255 with no leading zero is a device: sr256 is
// out of range, sr01 has a leading zero, and sg0 and scd0 have another prefix.
TEST(SgDeviceNames, OnlyCanonicalSrNamesCount) {
    struct Row {
        const char* name;
        int number;  // -1: not a device
    };
    constexpr Row kRows[] = {{"sr0", 0},  {"sr9", 9}, {"sr10", 10}, {"sr255", 255}, {"sr256", -1}, {"sr01", -1},
                             {"sg0", -1}, {"sr", -1}, {"srx", -1},  {"sr1a", -1},   {"sr-1", -1},  {"scd0", -1}};
    for (const Row& row : kRows) {
        int number = -1;
        // The number is checked only when parsing succeeds, so a failed parse may leave it
        // unchanged or not.
        const bool parsed = sglayer::ParseDeviceName(row.name, number);
        EXPECT_EQ(parsed, row.number >= 0) << row.name;
        if (parsed) {
            EXPECT_EQ(number, row.number) << row.name;
        }
    }
}

TEST(SgDeviceNames, FolderListingGivesDevicesAndAdapters) {
    ScratchDir folder;
    // Of the six empty files, only sr0, sr3 and sr17 are canonical; sg1, srx and sr007 must be
    // ignored.
    for (const char* name : {"sr0", "sr3", "sr17", "sg1", "srx", "sr007"}) WriteFileText(folder.File(name), "");
    sglayer::DeviceSet devices{};
    sglayer::ListDevices(folder.path().c_str(), devices);
    int count = 0;
    for (bool present : devices.present) count += present ? 1 : 0;
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(devices.present[0] && devices.present[3] && devices.present[17]);
    // With eight targets per adapter, device 17 sits on adapter 2, so three adapters (0 to 2) are
    // counted.
    EXPECT_EQ(sglayer::AdapterCount(devices), 3);
    // The same set is listed again, so an expected count of 1 also shows that listing replaces the
    // earlier result rather than adding to it.
    sglayer::ListDevices(folder.File("missing").c_str(), devices);
    EXPECT_EQ(sglayer::AdapterCount(devices), 1);  // still one adapter, so the scan runs
}

TEST(SgAddresses, DeviceNumberMapsToAdapterAndTarget) {
    struct Row {
        std::uint8_t adapter, target, lun;
        int number;  // -1: no device can be there
    };
    // The number is adapter * 8 + target, for example adapter 1 target 7 gives 15 and adapter 31
    // target 7 gives 255, the highest srN. A nonzero LUN, target 8 or adapter 32 has no device.
    constexpr Row kRows[] = {{0, 0, 0, 0},    {0, 7, 0, 7},  {1, 0, 0, 8},  {1, 7, 0, 15},
                             {31, 7, 0, 255}, {0, 0, 1, -1}, {0, 8, 0, -1}, {32, 0, 0, -1}};
    for (const Row& row : kRows) {
        int number = -1;
        EXPECT_EQ(sglayer::DeviceNumberAt(row.adapter, row.target, row.lun, number), row.number >= 0);
        if (row.number >= 0) {
            EXPECT_EQ(number, row.number);
        }
    }
    // Only device numbers 0 to 9 get a letter, which is the digit itself; 10 gets 0, meaning none.
    EXPECT_EQ(sglayer::DriveLetterFor(0), '0');
    EXPECT_EQ(sglayer::DriveLetterFor(9), '9');
    EXPECT_EQ(sglayer::DriveLetterFor(10), 0);
}

// One outcome and what WriteOutcome must make of it: ASPI status, target status, and the key, ASC
// and ASCQ expected in the fixed-format sense area.
struct OutcomeCase {
    const char* name;
    SgOutcome outcome;
    std::uint8_t status;
    std::uint8_t targetStatus;
    std::uint8_t key, asc, ascq;
};

const std::uint8_t kFixedSense[] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05, 0, 0, 0, 0};
const std::uint8_t kDescriptorSense[] = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};

class SgOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SgOutcomeTest, BecomesStatusTargetStatusAndFixedSense) {
    const OutcomeCase& c = GetParam();
    aspi::SRB_ExecSCSICmd srb{};
    // SRB_SenseLen limits how many sense bytes are written, and the 0xEE fill shows which bytes
    // were.
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
    sglayer::WriteOutcome(c.outcome, srb);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_TargStat, c.targetStatus);
    // Fixed format: the key is the low four bits of byte 2, ASC is byte 12 and ASCQ is byte 13.
    if (c.targetStatus == aspi::STATUS_CHKCOND) {
        EXPECT_EQ(srb.SenseArea[2] & 0x0F, c.key);
        EXPECT_EQ(srb.SenseArea[12], c.asc);
        EXPECT_EQ(srb.SenseArea[13], c.ascq);
        // Only the sense length asked for is written.
        EXPECT_EQ(srb.SenseArea[14], 0xEE);
        EXPECT_EQ(srb.SenseArea[15], 0xEE);
    } else {
        // Without CHECK CONDITION the sense area is left untouched.
        EXPECT_EQ(srb.SenseArea[2], 0xEE);
    }
}

// Each outcome gives, in order: whether the ioctl failed, SCSI status, host status, driver status,
// sense bytes and their count. Status 0x04 counts as success, and busy 0x08 is passed through as
// the target status. Any host or driver error fails with target status 0, while host and driver
// time-outs give SS_PENDING. With CHECK CONDITION but no sense bytes, key, ASC and ASCQ are still
// written as 0.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SgOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Good", {false, 0x00, 0, 0, nullptr, 0}, aspi::SS_COMP, 0, 0, 0, 0},
        OutcomeCase{"ConditionMet", {false, 0x04, 0, 0, nullptr, 0}, aspi::SS_COMP, 0, 0, 0, 0},
        OutcomeCase{"CheckConditionFixed",
                    {false, 0x02, 0, 0x08, kFixedSense, sizeof kFixedSense},
                    aspi::SS_ERR,
                    2,
                    3,
                    0x11,
                    0x05},
        OutcomeCase{"CheckConditionDescriptor",
                    {false, 0x02, 0, 0x08, kDescriptorSense, sizeof kDescriptorSense},
                    aspi::SS_ERR,
                    2,
                    5,
                    0x24,
                    0x00},
        OutcomeCase{"CheckConditionWithoutSense", {false, 0x02, 0, 0, kFixedSense, 0}, aspi::SS_ERR, 2, 0, 0, 0},
        OutcomeCase{"SenseFlaggedByTheDriver",
                    {false, 0x00, 0, 0x08, kFixedSense, sizeof kFixedSense},
                    aspi::SS_ERR,
                    2,
                    3,
                    0x11,
                    0x05},
        OutcomeCase{"Busy", {false, 0x08, 0, 0, nullptr, 0}, aspi::SS_ERR, 0x08, 0, 0, 0},
        OutcomeCase{"IoctlFailed", {true, 0, 0, 0, nullptr, 0}, aspi::SS_ERR, 0, 0, 0, 0},
        OutcomeCase{
            "HostNoConnect", {false, 0x02, 0x01, 0x08, kFixedSense, sizeof kFixedSense}, aspi::SS_ERR, 0, 0, 0, 0},
        OutcomeCase{"DriverError", {false, 0x00, 0, 0x04, nullptr, 0}, aspi::SS_ERR, 0, 0, 0, 0},
        OutcomeCase{"HostTimeOut", {false, 0, 0x03, 0, nullptr, 0}, aspi::SS_PENDING, 0, 0, 0, 0},
        OutcomeCase{"DriverTimeOut", {false, 0, 0, 0x06, nullptr, 0}, aspi::SS_PENDING, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// What a host driver reports beside the status: the bytes it did not move
// and the info flag. A read of exact length that left bytes out is a failed
// command (an underrun), whatever status came with it.
struct TransferCase {
    // Fields: the SCSI status, whether the opcode must transfer exactly, the residual, the info
    // flags, and the expected ASPI and host status.
    const char* name;
    std::uint8_t scsiStatus;
    bool exactLength;
    std::int32_t residual;
    std::uint32_t info;
    std::uint8_t status;
    std::uint8_t hostStatus;
};

class SgTransferTest : public ::testing::TestWithParam<TransferCase> {};

// With exact length, any nonzero residual, even a negative one, gives SS_ERR and HASTAT_DO_DU,
// also under status 0x04. Without it, a residual of 700 still completes, but kInfoCheck alone
// fails with host status 0.
TEST_P(SgTransferTest, ShortReadsAndFlaggedCommandsFail) {
    const TransferCase& c = GetParam();
    SgOutcome outcome{false, c.scsiStatus, 0, 0, nullptr, 0};
    outcome.exactLength = c.exactLength;
    outcome.residual = c.residual;
    outcome.info = c.info;
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    sglayer::WriteOutcome(outcome, srb);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_HaStat, c.hostStatus);
    EXPECT_EQ(srb.SRB_TargStat, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, SgTransferTest,
    ::testing::Values(TransferCase{"WholeRead", 0x00, true, 0, 0, aspi::SS_COMP, 0},
                      TransferCase{"ReadShortByOneByte", 0x00, true, 1, 0, aspi::SS_ERR, aspi::HASTAT_DO_DU},
                      TransferCase{"ReadWithNothingMoved", 0x00, true, 63504, 0, aspi::SS_ERR, aspi::HASTAT_DO_DU},
                      TransferCase{"NegativeResidual", 0x00, true, -16, 0, aspi::SS_ERR, aspi::HASTAT_DO_DU},
                      TransferCase{"ShortReplyToAnAllocationLength", 0x00, false, 700, 0, aspi::SS_COMP, 0},
                      TransferCase{"InfoFlagAlone", 0x00, false, 0, sglayer::kInfoCheck, aspi::SS_ERR, 0},
                      TransferCase{"ConditionMetShortRead", 0x04, true, 2048, 0, aspi::SS_ERR, aspi::HASTAT_DO_DU}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

TEST(SgTransfer, OnlyReadsOfFixedLengthMustArriveWhole) {
    // 0x28 and 0xBE are the READ(10) and READ CD named in the status texts; READ TOC (0x43) and
    // READ HEADER (0x44) may legitimately return less.
    for (std::uint8_t opcode : {0x28, 0xA8, 0xB9, 0xBE}) EXPECT_TRUE(sglayer::TransfersExactly(opcode)) << int(opcode);
    for (std::uint8_t opcode : {0x00, 0x12, 0x43, 0x44, 0x5A, 0x55, 0xBB, 0x25, 0x42})
        EXPECT_FALSE(sglayer::TransfersExactly(opcode)) << int(opcode);
}

TEST(SgOutcome, AnyDriverStatusFails) {
    // 0x20 matches no driver status used above, yet it still fails: any nonzero driver status
    // makes the command fail.
    SgOutcome outcome{false, 0x00, 0, 0x20, nullptr, 0};
    aspi::SRB_ExecSCSICmd srb{};
    sglayer::WriteOutcome(outcome, srb);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_ERR);
}

TEST(SgSense, DescriptorFormatBecomesFixedFormat) {
    std::uint8_t out[18];
    // The deferred descriptor code 0x73 becomes the fixed deferred code 0x71. The key moves from
    // byte 1 to byte 2, ASC from byte 2 to byte 12, and the additional length 10 goes to byte 7.
    const std::uint8_t deferred[] = {0x73, 0x06, 0x28, 0x00};
    sglayer::ToFixedSense(deferred, sizeof deferred, out);
    EXPECT_EQ(out[0], 0x71);
    EXPECT_EQ(out[2], 0x06);
    EXPECT_EQ(out[7], 10);
    EXPECT_EQ(out[12], 0x28);
    // From a two-byte input the key is still taken, and the missing ASC is written as 0,
    // overwriting the 0x28 left in out by the call above.
    const std::uint8_t cut[] = {0x72, 0x02};
    sglayer::ToFixedSense(cut, sizeof cut, out);
    EXPECT_EQ(out[2], 0x02);
    EXPECT_EQ(out[12], 0);
}

// The built layer itself, on a machine without drives: one adapter, no device.
TEST(SgLayer, AnswersWithoutDrives) {
    // The answers below assume no device exists.
    if (MachineHasOpticalDrives()) GTEST_SKIP() << "this machine has optical drives";
    void* layer = dlopen(SG_LAYER_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(layer, nullptr) << dlerror();
    auto support = reinterpret_cast<GetASPI32SupportInfoFn>(dlsym(layer, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(dlsym(layer, "SendASPI32Command"));
    ASSERT_NE(support, nullptr);
    ASSERT_NE(send, nullptr);
    // The high byte is the status and the low byte the adapter count, so this is success with one
    // adapter.
    EXPECT_EQ(support(), 0x0101u);
    aspi::SRB_GDEVBlock query{};
    query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    // Adapter 0 exists but holds no device; adapter 1 does not exist at all.
    EXPECT_EQ(send(&query), aspi::SS_NO_DEVICE);
    query.SRB_HaId = 1;
    EXPECT_EQ(send(&query), aspi::SS_INVALID_HA);
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_CDBLen = 6;
    srb.SRB_PostProc = -1;
    EXPECT_EQ(send(&srb), aspi::SS_NO_DEVICE);
    // A length of 6 gave SS_NO_DEVICE, while 17 gives SS_INVALID_SRB, so the CDB length is checked
    // before the device is looked up.
    srb.SRB_CDBLen = 17;
    EXPECT_EQ(send(&srb), aspi::SS_INVALID_SRB);
    aspi::SRB_Abort abort{};
    abort.SRB_Cmd = aspi::SC_ABORT_SRB;
    abort.SRB_ToAbort = &srb;
    // An SRB the layer never took cannot be aborted.
    EXPECT_EQ(send(&abort), aspi::SS_ABORT_FAIL);
    dlclose(layer);
}

}  // namespace
