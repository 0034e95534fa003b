/*
 * Tests the MMC command builders against the test ASPI layer. Each builder is called once, the
 * layer records the SCSI request block it received, and the test compares that block with a table
 * row: CDB bytes, CDB length, flags, data length, buffer pointer and drive address. Further tests
 * cover how speed factors become the SET CD SPEED field, how READ HEADER clears its reply, and the
 * transfer-buffer size limit on reads. They also cover the READ CD sector-size table, the pause
 * after a rezero, where MODE SENSE finds a page, and CurrentReadSpeed asking a second time with a
 * longer allocation. The fixtures unbind the layer in TearDown, so each test binds its own.
 */
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "scsi_test_support.h"

namespace {

// How a row's SRB_BufPointer is checked: None must be null, Transfer must be the transport's
// shared TransferBuffer(), and Caller only has to be non-null.
enum class Buffer { None, Transfer, Caller };

// 1104 bytes is the full TOC row's data length, the largest caller reply in the table apart from
// CD-TEXT. It is shared by several rows and the MODE SELECT test, so its contents carry over from
// one test to the next.
std::uint8_t callerBuffer[1104];
// 63504 bytes is 27 × 2352, the length the CD-TEXT row asks for.
std::uint8_t cdTextBuffer[63504];

struct CommandRow {
    const char* name;
    std::function<void()> send;
    std::vector<std::uint8_t> cdb;  // the bytes set; the rest of the 16 stay 0
    // Compared with SRB_CDBLen, which can be longer than the bytes listed: TestUnitReady lists one
    // byte yet must report 6.
    std::uint8_t cdbLength;
    // The table uses 0x48 for reads and commands without data, and 0x50 for MODE SELECT and SET CD
    // SPEED.
    std::uint8_t flags;
    std::uint32_t dataLength;
    Buffer buffer;
    // When set, the block must point somewhere else than this buffer. Rows whose buffer is local
    // to the builder or its lambda leave it null, which skips that check.
    const std::uint8_t* callerPointer;
};

// Rows are rebuilt on every call, and each lambda calls one builder with fixed arguments. For
// example, ReadSectors2048(0x00010203, 31) must put the address big-endian in bytes 2–5 and the
// count in byte 8, and ask for 31 × 2048 = 63488 bytes.
std::vector<CommandRow> CommandTable() {
    return {
        {"TestUnitReady", [] { TestUnitReady(); }, {0x00}, 6, 0x48, 0, Buffer::None, nullptr},
        {"RezeroUnit", [] { RezeroUnit(); }, {0x01}, 6, 0x48, 0, Buffer::None, nullptr},
        {"LoadMedium", [] { LoadMedium(); }, {0x1B, 0, 0, 0, 0x03}, 6, 0x48, 0, Buffer::None, nullptr},
        {"ModeSensePage01",
         [] { ModeSensePage(0x01, callerBuffer, 20, 4); },
         {0x5A, 0, 0x01, 0, 0, 0, 0, 0x00, 0x14},
         12,
         0x48,
         20,
         Buffer::Caller,
         callerBuffer},
        {"ModeSelectPage",
         [] { ModeSelectPage(callerBuffer, 20); },
         {0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 0x14},
         10,
         0x50,
         20,
         Buffer::Caller,
         callerBuffer},
        {"SetCdSpeed4", [] { SetCdSpeed(4); }, {0xBB, 0, 0x02, 0xC2, 0xFF, 0xFF}, 12, 0x50, 0, Buffer::None, nullptr},
        {"SetCdSpeedMax",
         [] { SetCdSpeed(0xFFFF); },
         {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         12,
         0x50,
         0,
         Buffer::None,
         nullptr},
        {"CurrentReadSpeed",
         [] { CurrentReadSpeed(); },
         {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x00, 0x1E},
         12,
         0x48,
         30,
         Buffer::Caller,
         nullptr},
        {"ReadHeader",
         [] { ReadHeader(0x12345678); },
         {0x44, 0, 0x12, 0x34, 0x56, 0x78, 0, 0x00, 0x08},
         10,
         0x48,
         8,
         Buffer::Transfer,
         nullptr},
        // A read's data length is what its block asks for, not the buffer's room.
        {"ReadSectors2048",
         [] { ReadSectors2048(0x00010203, 31); },
         {0x28, 0, 0x00, 0x01, 0x02, 0x03, 0, 0, 31},
         10,
         0x48,
         31 * 2048,
         Buffer::Transfer,
         nullptr},
        {"ReadSectors2048One",
         [] { ReadSectors2048(16, 1); },
         {0x28, 0, 0, 0, 0, 16, 0, 0, 1},
         10,
         0x48,
         2048,
         Buffer::Transfer,
         nullptr},
        {"ReadCdAudioRaw",
         [] { ReadCdAudioRaw(0x0A0B0C0D, 27); },
         {0xBE, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 27, 0xF8, 0x00},
         12,
         0x48,
         27 * 2352,
         Buffer::Transfer,
         nullptr},
        {"ReadCdAnyRaw",
         [] { ReadCdAnyRaw(150, 1); },
         {0xBE, 0x00, 0, 0, 0, 150, 0, 0, 1, 0xF8, 0x00},
         12,
         0x48,
         2352,
         Buffer::Transfer,
         nullptr},
        {"ReadCdAudioWithC2",
         [] { ReadCdAudioWithC2(300, 24); },
         {0xBE, 0x04, 0, 0, 0x01, 0x2C, 0, 0, 24, 0xFA, 0x00},
         12,
         0x48,
         24 * (2352 + 294),
         Buffer::Transfer,
         nullptr},
        {"ReadCdSubchannelOnly",
         [] { ReadCdSubchannelOnly(300, 1); },
         {0xBE, 0x00, 0, 0, 0x01, 0x2C, 0, 0, 1, 0x00, 0x01},
         12,
         0x48,
         96,
         Buffer::Transfer,
         nullptr},
        {"ReadCdRawWithSubchannel",
         [] { ReadCdRawWithSubchannel(false, 300, 25); },
         {0xBE, 0x00, 0, 0, 0x01, 0x2C, 0, 0, 25, 0xF8, 0x01},
         12,
         0x48,
         25 * (2352 + 96),
         Buffer::Transfer,
         nullptr},
        {"ReadCdRawWithC2AndSubchannel",
         [] { ReadCdRawWithC2AndSubchannel(true, 300, 23); },
         {0xBE, 0x04, 0, 0, 0x01, 0x2C, 0, 0, 23, 0xFA, 0x01},
         12,
         0x48,
         23 * (2352 + 294 + 96),
         Buffer::Transfer,
         nullptr},
        {"ReadTocLba",
         [] { ReadTocCommand(kTocFormatToc, false, callerBuffer, kTocReplyLength); },
         {0x43, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x24},
         10,
         0x48,
         804,
         Buffer::Caller,
         callerBuffer},
        {"ReadTocMsf",
         [] { ReadTocCommand(kTocFormatToc, true, callerBuffer, kTocReplyLength); },
         {0x43, 0x02, 0x00, 0, 0, 0, 0, 0x03, 0x24},
         10,
         0x48,
         804,
         Buffer::Caller,
         callerBuffer},
        {"ReadFullToc",
         [] { ReadTocCommand(kTocFormatFullToc, false, callerBuffer, kFullTocReplyLength); },
         {0x43, 0x00, 0x02, 0, 0, 0, 0, 0x04, 0x50},
         10,
         0x48,
         1104,
         Buffer::Caller,
         callerBuffer},
        {"ReadCdText",
         [] { ReadTocCommand(kTocFormatCdText, false, cdTextBuffer, 63504); },
         {0x43, 0x00, 0x05, 0, 0, 0, 0, 0xF8, 0x10},
         10,
         0x48,
         63504,
         Buffer::Caller,
         cdTextBuffer},
        {"Inquiry",
         [] {
             // The reply lives only inside the lambda, so the row cannot name its address and
             // leaves callerPointer null.
             std::uint8_t reply[36];
             InquiryDevice(DriveAddress{2, 6, 1}, reply);
         },
         {0x12, 0, 0, 0, 0x24},
         6,
         0x48,
         36,
         Buffer::Caller,
         nullptr},
    };
}

class CommandTableTest : public ::testing::Test {
protected:
    void TearDown() override { UnbindTestLayer(); }
    ScratchDir folder;
};

TEST_F(CommandTableTest, EveryRowSendsItsBlock) {
    testlayer::Control* control = BindTestLayer(folder, "");
    ASSERT_NE(control, nullptr);
    // The global address is used by every builder except InquiryDevice, which takes its own; the
    // check at the end of the loop tells the two apart.
    driveAddress = {1, 4, 2};
    for (const CommandRow& row : CommandTable()) {
        SCOPED_TRACE(row.name);
        // Each send must add exactly one record, so a builder that sends nothing or sends twice
        // stops the loop at the next assertion.
        const int before = control->recordCount;
        row.send();
        ASSERT_EQ(control->recordCount, before + 1);
        const aspi::SRB_ExecSCSICmd& srb = control->records[before].block;
        // Multi-byte fields of the packed block are read by value, never bound to a reference.
        const std::uint32_t bufferLength = srb.SRB_BufLen;
        // The reserved header field must stay zero, as checked below.
        const std::uint32_t reserved = srb.SRB_Hdr_Rsvd;
        const std::uint8_t* pointer = srb.SRB_BufPointer;
        // The row's bytes are padded with zeros to the full 16, so any byte the row leaves out
        // must also be zero in the block.
        std::uint8_t expected[16] = {};
        std::memcpy(expected, row.cdb.data(), row.cdb.size());
        EXPECT_EQ(std::memcmp(srb.CDBByte, expected, 16), 0);
        EXPECT_EQ(srb.SRB_Cmd, aspi::SC_EXEC_SCSI_CMD);
        EXPECT_EQ(srb.SRB_CDBLen, row.cdbLength);
        EXPECT_EQ(srb.SRB_Flags, row.flags);
        EXPECT_EQ(bufferLength, row.dataLength);
        EXPECT_EQ(srb.SRB_SenseLen, 14);
        EXPECT_EQ(srb.SRB_Status, 0);
        EXPECT_EQ(srb.SRB_TargStat, 0);
        EXPECT_EQ(srb.SRB_Rsvd1, 0);
        EXPECT_EQ(reserved, 0u);
        if (row.buffer == Buffer::None) {
            EXPECT_EQ(pointer, nullptr);
        }
        if (row.buffer == Buffer::Transfer) {
            EXPECT_EQ(pointer, TransferBuffer());
        }
        if (row.buffer == Buffer::Caller) {
            EXPECT_NE(pointer, nullptr);
        }
        // The layer gets the transport's own copy of a caller's buffer, never the buffer itself.
        if (row.callerPointer != nullptr) {
            EXPECT_NE(pointer, row.callerPointer);
        }
        if (std::string(row.name) == "Inquiry") {
            EXPECT_EQ(srb.SRB_HaId, 2);
            EXPECT_EQ(srb.SRB_Target, 6);
            EXPECT_EQ(srb.SRB_Lun, 1);
        } else {
            EXPECT_EQ(srb.SRB_HaId, 1);
            EXPECT_EQ(srb.SRB_Target, 4);
            EXPECT_EQ(srb.SRB_Lun, 2);
        }
    }
}

// A fresh layer makes this command records[0]. The pattern 0xC0..0xD3 shows that the bytes the
// layer received are the caller's page.
TEST_F(CommandTableTest, ModeSelectSendsTheCallersPage) {
    testlayer::Control* control = BindTestLayer(folder, "");
    ASSERT_NE(control, nullptr);
    for (int i = 0; i < 20; ++i) callerBuffer[i] = static_cast<std::uint8_t>(0xC0 + i);
    ASSERT_EQ(ModeSelectPage(callerBuffer, 20), aspi::SS_COMP);
    EXPECT_EQ(std::memcmp(control->records[0].dataOut, callerBuffer, 20), 0);
}

// The pairs fit factor × 176.5 rounded half to even, keeping only the low 16 bits. For example, 3
// gives 529.5 and so 530, while 1 gives 176.5 and so 176. 372 gives 65658, which becomes 122 once
// bit 16 is dropped. 0xFFFF is passed through unchanged.
TEST_F(CommandTableTest, SpeedFactorsAreRoundedHalfToEvenAndKeptTo16Bits) {
    testlayer::Control* control = BindTestLayer(folder, "");
    ASSERT_NE(control, nullptr);
    struct Speed {
        std::uint16_t factor;
        std::uint16_t sent;
    };
    constexpr Speed kSpeeds[] = {{1, 176}, {3, 530}, {4, 706}, {48, 8472}, {0, 0}, {372, 122}, {0xFFFF, 0xFFFF}};
    for (const Speed& s : kSpeeds) {
        const int at = control->recordCount;
        SetCdSpeed(s.factor);
        const std::uint8_t* cdb = control->records[at].block.CDBByte;
        EXPECT_EQ((cdb[2] << 8) | cdb[3], s.sent) << s.factor;
        // Bytes 4–5 of the CDB are always sent as 0xFFFF.
        EXPECT_EQ((cdb[4] << 8) | cdb[5], 0xFFFF);
    }
}

// The scripted status 4 makes the command fail, and ReadHeader returns that status. Even so, the
// first 8 bytes are zeroed, and byte 8 keeps 0x77, so the clearing stops at the 8-byte reply.
TEST_F(CommandTableTest, ReadHeaderClearsItsEightBytesFirst) {
    ASSERT_NE(BindTestLayer(folder, "answer status 4\n"), nullptr);
    std::memset(TransferBuffer(), 0x77, 16);
    EXPECT_EQ(ReadHeader(16), 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(TransferBuffer()[i], 0) << i;
    EXPECT_EQ(TransferBuffer()[8], 0x77);
}

// The layer offers 70000 bytes of 0xAB, but only the 27 × 2352 = 63504 bytes asked for may land in
// the buffer. The scan stops at the first byte that is not 0xAB.
TEST_F(CommandTableTest, TwentySevenRawFramesFillTheWholeTransferBuffer) {
    ASSERT_NE(BindTestLayer(folder, "answer fill 70000 0xAB\n"), nullptr);
    std::memset(TransferBuffer(), 0, kTransferBufferSize);
    ASSERT_EQ(ReadCdAudioRaw(0, 27), aspi::SS_COMP);
    std::size_t filled = 0;
    while (filled < kTransferBufferSize && TransferBuffer()[filled] == 0xAB) ++filled;
    EXPECT_EQ(filled, 27u * 2352u);
}

// 32 × 2048 = 65536, 28 × 2352 = 65856 and 25 × 2646 = 66150 are each larger than the 63504 bytes
// the table's largest reads use. They are rejected before sending, so the layer records nothing.
TEST_F(CommandTableTest, AReadLargerThanTheTransferBufferIsNotSent) {
    testlayer::Control* control = BindTestLayer(folder, "");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ReadSectors2048(0, 32), aspi::SS_BUFFER_TO_BIG);
    EXPECT_EQ(ReadCdAnyRaw(0, 28), aspi::SS_BUFFER_TO_BIG);
    EXPECT_EQ(ReadCdAudioWithC2(0, 25), aspi::SS_BUFFER_TO_BIG);
    EXPECT_EQ(control->recordCount, 0);
}

// Byte 9 selects the main data and byte 10 the subchannel. 0xF8 gives 2352, 0xFA adds 294 and 0xFC
// adds 296. Sub 0x01 or 0x04 adds 96, and 0x02 adds 16. For example, 0xFA/0x01 gives 2352 + 294 +
// 96 = 2742.
TEST(ReadCdSectorBytes, FollowsTheSelectionOfBytes9And10) {
    struct Row {
        std::uint8_t main, sub;
        std::uint32_t bytes;
    };
    constexpr Row kRows[] = {{0xF8, 0x00, 2352}, {0xFA, 0x00, 2646}, {0xFC, 0x00, 2648}, {0xF8, 0x01, 2448},
                             {0xF8, 0x02, 2368}, {0xF8, 0x04, 2448}, {0xFA, 0x01, 2742}, {0x00, 0x01, 96},
                             {0x00, 0x02, 16},   {0x00, 0x00, 0}};
    for (const Row& row : kRows)
        EXPECT_EQ(ReadCdSectorBytes(row.main, row.sub), row.bytes) << int(row.main) << "/" << int(row.sub);
}

// The command fails at once with status 0x82, yet RezeroUnit returns 0 and still takes at least
// 150 ms.
TEST_F(CommandTableTest, RezeroPausesEvenWhenTheCommandFailsAtOnce) {
    ASSERT_NE(BindTestLayer(folder, "answer status 0x82 immediate\n"), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RezeroUnit(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// MODE SENSE replies: header (mode data length, block descriptor length),
// descriptors, then the page.
std::string ModeReply(int modeDataLength, int descriptorLength, int pageCode, int pageLength, int speedAt14 = 0x0584) {
    // Builds a layer answer: "data" followed by 64 decimal byte values.
    std::string data = "data";
    std::vector<int> bytes(64, 0);
    bytes[0] = modeDataLength >> 8;
    bytes[1] = modeDataLength & 0xFF;
    bytes[6] = descriptorLength >> 8;
    bytes[7] = descriptorLength & 0xFF;
    // The page follows the 8-byte header and the descriptors; with 8 bytes of descriptors it
    // starts at 16.
    const int page = 8 + descriptorLength;
    // With 0x100 bytes of descriptors the page would fall outside the 64 bytes, so only the header
    // is set.
    if (page + 16 <= 64) {
        bytes[page] = pageCode;
        bytes[page + 1] = pageLength;
        // The speed field goes big-endian at page bytes 14–15; the default 0x0584 is 1412.
        bytes[page + 14] = speedAt14 >> 8;
        bytes[page + 15] = speedAt14 & 0xFF;
    }
    for (int b : bytes) data += " " + std::to_string(b);
    return data;
}

struct ModePageCase {
    const char* name;
    std::string reply;
    // Passed to ModeSensePage as the buffer's length.
    std::uint16_t length;
    // Passed as the number of page bytes the caller needs.
    std::uint16_t bytesUsed;
    int expectedOffset;  // -1: no page
};

class ModeSensePageTest : public ::testing::TestWithParam<ModePageCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

TEST_P(ModeSensePageTest, LocatesThePageOnlyWhenItsBytesArrived) {
    const ModePageCase& c = GetParam();
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, "answer " + c.reply + "\n"), nullptr);
    std::uint8_t buffer[64] = {};
    const std::uint8_t* page = ModeSensePage(0x2A, buffer, c.length, c.bytesUsed);
    if (c.expectedOffset < 0) {
        EXPECT_EQ(page, nullptr);
    } else {
        EXPECT_EQ(page, buffer + c.expectedOffset);
    }
}

// The reply holds mode data length + 2 bytes. NoDescriptors sends 30 bytes, and its page at 8
// needs 8 + 16 = 24 of them. JustEnough sends 0x16 + 2 = 24 bytes, exactly enough, while 0x10
// gives only 18. With descriptors the page moves to 16 and needs 32 bytes, more than the 30-byte
// buffer. NoRoomAfterDescriptors sends 16 bytes but needs 18. 0xAA matches 0x2A once the top two
// bits are dropped.
INSTANTIATE_TEST_SUITE_P(
    Locating, ModeSensePageTest,
    ::testing::Values(ModePageCase{"NoDescriptors", ModeReply(0x1C, 0, 0x2A, 0x14), 30, 16, 8},
                      ModePageCase{"EightByteDescriptorAtSixteen", ModeReply(0x2E, 8, 0x2A, 0x14), 64, 16, 16},
                      ModePageCase{"TopBitsMasked", ModeReply(0x1C, 0, 0xAA, 0x14), 30, 16, 8},
                      ModePageCase{"OtherPage", ModeReply(0x1C, 0, 0x01, 0x0A), 30, 16, -1},
                      ModePageCase{"ZeroPageLength", ModeReply(0x1C, 0, 0x2A, 0), 30, 16, -1},
                      ModePageCase{"NoRoomAfterDescriptors", ModeReply(14, 8, 0x2A, 0x14), 64, 2, -1},
                      // A modern drive reports page 2Ah longer than the 30 bytes asked for:
                      // the bytes used arrived, so the page counts.
                      ModePageCase{"LongPageStillCounts", ModeReply(0x36, 0, 0x2A, 0x32), 30, 16, 8},
                      // Block descriptors push the used bytes past the 30-byte buffer.
                      ModePageCase{"UsedBytesBeyondTheBuffer", ModeReply(0x2E, 8, 0x2A, 0x14), 30, 16, -1},
                      ModePageCase{"UsedBytesBeyondWhatTheDriveSent", ModeReply(0x10, 0, 0x2A, 0x14), 30, 16, -1},
                      ModePageCase{"JustEnough", ModeReply(0x16, 0, 0x2A, 0x14), 30, 16, 8},
                      ModePageCase{"BufferShorterThanTheHeader", ModeReply(0x1C, 0, 0x2A, 0x14), 6, 2, -1},
                      ModePageCase{"CommandFails", "status 4 target 2 sense 5 0x24 0", 30, 16, -1}),
    [](const ::testing::TestParamInfo<ModePageCase>& info) { return std::string(info.param.name); });

// "times 1" makes the failing answer apply to the first command only, so the second call gets the
// page.
TEST(ModeSensePage, FailureRecordsTheSenseAndSuccessLeavesItAlone) {
    ScratchDir folder;
    ASSERT_NE(BindTestLayer(folder, "answer times 1 status 4" + SenseLine(5, 0x24, 0) + "\nanswer " +
                                        ModeReply(0x1C, 0, 0x2A, 0x14) + "\n"),
              nullptr);
    std::uint8_t buffer[30];
    EXPECT_EQ(ModeSensePage(0x2A, buffer, 30, 16), nullptr);
    // The failure stores sense key 5 and ASC 0x24 in senseInfo.
    EXPECT_EQ(senseInfo.senseKey, 5);
    EXPECT_EQ(senseInfo.asc, 0x24);
    EXPECT_NE(ModeSensePage(0x2A, buffer, 30, 16), nullptr);
    // A successful call leaves the earlier sense in place.
    EXPECT_EQ(senseInfo.senseKey, 5);
    // This test has no fixture, so it unbinds the layer itself.
    UnbindTestLayer();
}

struct SpeedCase {
    const char* name;
    std::string answer;
    std::uint32_t expected;
    std::vector<int> allocationLengths;  // of the MODE SENSE commands sent, in order
};

class CurrentReadSpeedTest : public ::testing::TestWithParam<SpeedCase> {
protected:
    void TearDown() override { UnbindTestLayer(); }
};

// The allocation length of each recorded MODE SENSE is read from CDB bytes 7–8, big-endian.
TEST_P(CurrentReadSpeedTest, ReadsBytes14And15OfTheCapabilitiesPage) {
    ScratchDir folder;
    testlayer::Control* control = BindTestLayer(folder, "answer " + GetParam().answer + "\n");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(CurrentReadSpeed(), GetParam().expected);
    std::vector<int> lengths;
    for (int i = 0; i < control->recordCount; ++i)
        lengths.push_back((control->records[i].block.CDBByte[7] << 8) | control->records[i].block.CDBByte[8]);
    EXPECT_EQ(lengths, GetParam().allocationLengths);
}

// The speed is the field × 1000, so 1412 gives 1412000. With an 8-byte descriptor, the field at 16
// + 14 lies past the 30 bytes asked for, so the page is asked for again at 0x2E + 2 = 48. A reply
// of 0x156 + 2 = 344 bytes is asked for again at only 255, which cannot reach the field, so the
// result is 0. A reply of 0x10 + 2 = 18 bytes gets no second request.
INSTANTIATE_TEST_SUITE_P(
    Speed, CurrentReadSpeedTest,
    ::testing::Values(SpeedCase{"Drive1412", ModeReply(0x1C, 0, 0x2A, 0x14, 1412), 1412000, {30}},
                      SpeedCase{"ModernLongPage", ModeReply(0x50, 0, 0x2A, 0x4E, 7056), 7056000, {30}},
                      SpeedCase{"SenseFails", "status 4 target 2 sense 2 0x3A 0", 0, {30}},
                      // A block descriptor pushes the field past the 30 bytes asked
                      // for: the page is asked for again at the reply's whole length.
                      SpeedCase{"DescriptorPushesTheFieldOut", ModeReply(0x2E, 8, 0x2A, 0x14, 1412), 1412000, {30, 48}},
                      SpeedCase{"LongDescriptorAndLongPage", ModeReply(0x156, 0x100, 0x2A, 0x4E, 1412), 0, {30, 255}},
                      // A reply no longer than what was asked has nothing more to give.
                      SpeedCase{"ShortReplyIsNotAskedAgain", ModeReply(0x10, 0, 0x2A, 0x14, 1412), 0, {30}}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

}  // namespace
