/*
 * Builds each MMC command block, wraps it in an ASPI execute request and runs it, returning the
 * ASPI status. FillRequest copies the block, the drive address, the direction and the buffer into
 * a zeroed request. Execute sends that request to driveAddress, while the mode-sense, TOC and
 * inquiry paths fill their own request and go through ExecuteRequestCheckedFirst. Reads into the
 * shared transfer buffer pass through ReadIntoTransferBuffer, which sizes the transfer from the
 * command's own reply length. ModeSensePageWhole calls ModeSensePage once and, when the page lies
 * past the first reply, calls it again at the length the reply header gives.
 */
#include "scsi/mmc_commands.h"

#include <cstddef>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "frame/text.h"
#include "platform/process.h"
#include "scsi/transport.h"

namespace {

// What a request moves: its direction flags, the buffer, and the byte count the host driver may
// transfer.
struct Transfer {
    std::uint8_t flags;
    std::uint8_t* buffer;
    std::uint32_t length;
};

// For commands that move no data; the data-in flag is kept, with a null buffer and a zero length.
constexpr Transfer kNoData{kRequestDataIn, nullptr, 0};

// The one command sent with a CDB length other than its block's size:
// MODE SENSE(10) goes out as 12 bytes, the two past its block zero, as it always has.
constexpr std::uint8_t kModeSense10SentLength = 12;
// Guarantees that the sent length covers the whole block. The bytes past the block stay zero
// because every caller builds its request from a zero-initialised srb.
static_assert(kModeSense10SentLength > sizeof(mmc::ModeSense10Cdb));

// Every other command goes out with the length of its command block.
template <typename Cdb>
void FillRequest(aspi::SRB_ExecSCSICmd& srb, const DriveAddress& address, const Transfer& transfer, const Cdb& cdb,
                 std::uint8_t cdbLength = sizeof(Cdb)) {
    // Only the block's own size is checked against CDBByte. The copy is sizeof cdb, not cdbLength,
    // and the sense length is always the full SENSE_LEN.
    static_assert(sizeof(Cdb) <= sizeof srb.CDBByte);
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = address.adapter;
    srb.SRB_Flags = transfer.flags;
    srb.SRB_Target = address.target;
    srb.SRB_Lun = address.lun;
    srb.SRB_BufLen = transfer.length;
    srb.SRB_BufPointer = transfer.buffer;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = cdbLength;
    std::memcpy(srb.CDBByte, &cdb, sizeof cdb);
}

// Runs a request on the global driveAddress; InquiryDevice, which addresses other devices during
// the scan, builds its own request instead.
template <typename Cdb>
std::uint8_t Execute(const Transfer& transfer, const Cdb& cdb) {
    aspi::SRB_ExecSCSICmd srb{};
    FillRequest(srb, driveAddress, transfer, cdb);
    return ExecuteRequest(srb);
}

// A read into the transfer buffer asks for exactly the bytes its command
// block makes the drive send: a host driver that ends a transfer early then
// reports what is missing, where room for a whole buffer would hide it. A
// read that would not fit is not sent.
template <typename Cdb>
std::uint8_t ReadIntoTransferBuffer(const Cdb& cdb, std::uint32_t bytes) {
    // Checked before anything is sent, so an oversize read returns SS_BUFFER_TO_BIG without
    // touching the drive.
    if (bytes > kTransferBufferSize) return aspi::SS_BUFFER_TO_BIG;
    return Execute(Transfer{kRequestDataIn, TransferBuffer(), bytes}, cdb);
}

// The defaults ask for the whole frame with no error field and no sub-channel. The sector type is
// shifted into its field of the block, and count goes into the 24-bit transfer length. The bytes
// asked of the host are count times ReadCdSectorBytes: for example, 10 frames with C2 pointers are
// 10 x (2352 + 294) = 26460 bytes.
std::uint8_t ReadCd(cd::SectorType sectorType, std::uint32_t lba, std::uint8_t count,
                    std::uint8_t mainChannel = mmc::kWholeFrame, std::uint8_t subChannel = 0) {
    mmc::ReadCdCdb cdb{};
    cdb.operationCode = mmc::READ_CD;
    const auto type = static_cast<std::uint8_t>(sectorType);
    cdb.expectedSectorType = static_cast<std::uint8_t>(type << mmc::kExpectedSectorTypeShift);
    PutBigEndian32(cdb.startingLogicalBlockAddress, lba);
    PutBigEndian24(cdb.transferLength, count);
    cdb.mainChannelSelection = mainChannel;
    cdb.subChannelSelection = subChannel;
    return ReadIntoTransferBuffer(cdb, count * ReadCdSectorBytes(mainChannel, subChannel));
}

// Whether bytes [offset, offset + used) of a MODE SENSE reply arrived in the
// buffer: within what was asked for and within what the drive says it sent.
bool ModeDataHolds(const std::uint8_t* buffer, std::uint16_t length, std::uint32_t offset, std::uint16_t used) {
    // The mode data length counts the bytes after its own two, so adding 2 gives the whole reply.
    // The smaller of that and the allocation length is what can be in the buffer.
    const std::uint32_t sent = GetBigEndian16(buffer) + 2u;
    const std::uint32_t arrived = sent < length ? sent : length;
    // Example: length 30 with a mode data length of 28 gives 30 bytes arrived. A page at offset 8
    // whose first 16 bytes are used ends at 24 and holds; one at offset 16 ends at 32 and does
    // not.
    return offset + used <= arrived;
}

}  // namespace

// Sums only the fields the selections turn on: the frame when every whole-frame bit is set, a C2
// size chosen by the error field, and a sub-channel size chosen by the sub-channel bits. A zero
// main channel with raw sub-channel gives the sub-channel bytes alone, as ReadCdSubchannelOnly
// asks.
std::uint32_t ReadCdSectorBytes(std::uint8_t mainChannel, std::uint8_t subChannel) {
    std::uint32_t bytes = 0;
    if ((mainChannel & mmc::kWholeFrame) == mmc::kWholeFrame) bytes = cd::kRawSectorSize;
    const std::uint8_t errorField = mainChannel & mmc::kErrorFieldMask;
    if (errorField == mmc::kC2ErrorPointers) bytes += mmc::kC2PointerBytes;
    // The pointers-plus-block-errors choice adds two bytes beyond the pointers alone.
    if (errorField == mmc::kC2AndBlockErrors) bytes += mmc::kC2PointerBytes + 2;
    const std::uint8_t sub = subChannel & mmc::kSubChannelMask;
    if (sub == mmc::kRawSubchannel || sub == mmc::kRwSubchannel) bytes += mmc::kRawSubchannelBytes;
    if (sub == mmc::kFormattedQ) bytes += mmc::kFormattedQBytes;
    return bytes;
}

std::uint8_t TestUnitReady() {
    mmc::TestUnitReadyCdb cdb{};
    cdb.operationCode = mmc::TEST_UNIT_READY;
    return Execute(kNoData, cdb);
}

std::uint8_t RezeroUnit() {
    mmc::RezeroUnitCdb cdb{};
    cdb.operationCode = mmc::REZERO_UNIT;
    const std::uint8_t status = Execute(kNoData, cdb);
    // The pause follows whatever the command returned, failure included.
    SleepMilliseconds(150);
    return status == aspi::SS_COMP ? 1 : 0;
}

std::uint8_t LoadMedium() {
    mmc::StartStopUnitCdb cdb{};
    cdb.operationCode = mmc::START_STOP_UNIT;
    cdb.powerConditionLoEjStart = mmc::kLoadEjectStart;
    return Execute(kNoData, cdb);
}

const std::uint8_t* ModeSensePage(std::uint8_t pageCode, std::uint8_t* buffer, std::uint16_t length,
                                  std::uint16_t bytesUsed) {
    mmc::ModeSense10Cdb cdb{};
    cdb.operationCode = mmc::MODE_SENSE_10;
    cdb.pageControlCode = pageCode;
    PutBigEndian16(cdb.allocationLength, length);
    aspi::SRB_ExecSCSICmd srb{};
    FillRequest(srb, driveAddress, {kRequestDataIn, buffer, length}, cdb, kModeSense10SentLength);
    if (ExecuteRequestCheckedFirst(srb) != aspi::SS_COMP) return nullptr;
    // A buffer too short for the 8-byte header has no fields to read.
    if (length < 8) return nullptr;
    const std::uint32_t modeDataLength = GetBigEndian16(buffer);
    const std::uint32_t blockDescriptorLength = GetBigEndian16(buffer + 6);
    // The 8-byte header holds 6 bytes after its length field. Unless the reported length goes past
    // those bytes and the block descriptors, no page byte was reported.
    if (modeDataLength <= blockDescriptorLength + 6) return nullptr;
    const std::uint32_t pageOffset = blockDescriptorLength + 8;
    // Byte 0 and the page length byte are read here, whatever the caller uses.
    const std::uint16_t used = bytesUsed < 2 ? 2 : bytesUsed;
    if (!ModeDataHolds(buffer, length, pageOffset, used)) return nullptr;
    const std::uint8_t* page = buffer + pageOffset;
    // The low six bits of byte 0 are the page code; the two upper bits are flags and are ignored.
    if ((page[0] & 0x3F) != pageCode || page[1] == 0) return nullptr;
    return page;
}

const std::uint8_t* ModeSensePageWhole(std::uint8_t pageCode, std::uint8_t* buffer, std::uint16_t capacity,
                                       std::uint16_t length, std::uint16_t bytesUsed) {
    // The first read never asks for more than the buffer holds.
    if (length > capacity) length = capacity;
    // Zeroing first makes a failed reply read back as a zero-length header.
    FillBytes(buffer, 0, length);
    const std::uint8_t* page = ModeSensePage(pageCode, buffer, length, bytesUsed);
    if (page != nullptr || length < 8) return page;
    // A failed command leaves the zeroed header, which asks for no second read.
    const std::uint32_t whole = GetBigEndian16(buffer) + 2u;
    // When the reply already fit, a second read at its length would get nothing more, so the miss
    // stands. Example: a reply saying 36 gives 38 bytes; with length 30 it is read again at 38, or
    // at capacity when that is smaller.
    if (whole <= length) return nullptr;
    const auto longer = static_cast<std::uint16_t>(whole < capacity ? whole : capacity);
    FillBytes(buffer, 0, longer);
    return ModeSensePage(pageCode, buffer, longer, bytesUsed);
}

std::uint8_t ModeSelectPage(std::uint8_t* buffer, std::uint16_t length) {
    mmc::ModeSelect10Cdb cdb{};
    cdb.operationCode = mmc::MODE_SELECT_10;
    cdb.pfSp = mmc::kPageFormat;
    PutBigEndian16(cdb.parameterListLength, length);
    // The caller's buffer holds the whole parameter list; length is both the list length in the
    // block and the byte count sent.
    return Execute(Transfer{kRequestDataOut, buffer, length}, cdb);
}

std::uint8_t SetCdSpeed(std::uint16_t speed) {
    std::uint16_t readSpeed = 0xFFFF;
    // Example: 4 becomes 4 x 176.5 = 706 kB/s after rounding, while 0xFFFF goes out unchanged.
    if (speed != 0xFFFF)
        readSpeed = static_cast<std::uint16_t>(RoundToInteger(static_cast<float>(speed) * kSingleSpeedKbs));
    mmc::SetCdSpeedCdb cdb{};
    cdb.operationCode = mmc::SET_CD_SPEED;
    PutBigEndian16(cdb.logicalUnitReadSpeed, readSpeed);
    // The write speed is always left at 0xFFFF.
    PutBigEndian16(cdb.logicalUnitWriteSpeed, 0xFFFF);
    return Execute(Transfer{kRequestDataOut, nullptr, 0}, cdb);
}

std::uint32_t CurrentReadSpeed() {
    // Sized to kModePageCapacity, which also bounds the longer second read.
    std::uint8_t buffer[kModePageCapacity];
    // Bytes 14-15 of the capabilities page: the current read speed selected.
    constexpr std::uint16_t kSpeedAt = offsetof(mmc::CdCapabilitiesPage, currentReadSpeed);
    const std::uint8_t* page =
        ModeSensePageWhole(cd::kCapabilitiesPage, buffer, sizeof buffer, kCapabilitiesPageLength, kSpeedAt + 2);
    if (page == nullptr) return 0;
    // Example: a field of 706 gives 706000.
    return GetBigEndian16(page + kSpeedAt) * 1000u;
}

std::uint8_t ReadHeader(std::uint32_t lba) {
    mmc::ReadHeaderCdb cdb{};
    cdb.operationCode = mmc::READ_HEADER;
    PutBigEndian32(cdb.logicalBlockAddress, lba);
    PutBigEndian16(cdb.allocationLength, 8);
    // Zeroed first, so header bytes the drive does not send read as zero.
    FillBytes(TransferBuffer(), 0, 8);
    return Execute(Transfer{kRequestDataIn, TransferBuffer(), 8}, cdb);
}

std::uint8_t ReadSectors2048(std::uint32_t lba, std::uint8_t count) {
    mmc::Read10Cdb cdb{};
    cdb.operationCode = mmc::READ_10;
    PutBigEndian32(cdb.logicalBlockAddress, lba);
    PutBigEndian16(cdb.transferLength, count);
    // 2048 user bytes per sector; count x 2048 is checked against the transfer buffer before
    // sending.
    return ReadIntoTransferBuffer(cdb, count * cd::kUserDataSize);
}

std::uint8_t ReadCdAudioRaw(std::uint32_t lba, std::uint8_t count) { return ReadCd(cd::SectorType::Cdda, lba, count); }

std::uint8_t ReadCdAnyRaw(std::uint32_t lba, std::uint8_t count) { return ReadCd(cd::SectorType::Any, lba, count); }

std::uint8_t ReadCdAudioWithC2(std::uint32_t lba, std::uint8_t count) {
    return ReadCd(cd::SectorType::Cdda, lba, count, mmc::kWholeFrame | mmc::kC2ErrorPointers);
}

std::uint8_t ReadCdAnyRawWithC2(std::uint32_t lba, std::uint8_t count) {
    return ReadCd(cd::SectorType::Any, lba, count, mmc::kWholeFrame | mmc::kC2ErrorPointers);
}

// A main channel of 0 leaves out the frame, so each sector brings only its raw sub-channel bytes.
std::uint8_t ReadCdSubchannelOnly(std::uint32_t lba, std::uint8_t count) {
    return ReadCd(cd::SectorType::Any, lba, count, 0, mmc::kRawSubchannel);
}

std::uint8_t ReadCdRawWithSubchannel(bool audio, std::uint32_t lba, std::uint8_t count) {
    return ReadCd(audio ? cd::SectorType::Cdda : cd::SectorType::Any, lba, count, mmc::kWholeFrame,
                  mmc::kRawSubchannel);
}

std::uint8_t ReadCdRawWithC2AndSubchannel(bool audio, std::uint32_t lba, std::uint8_t count) {
    return ReadCd(audio ? cd::SectorType::Cdda : cd::SectorType::Any, lba, count,
                  mmc::kWholeFrame | mmc::kC2ErrorPointers, mmc::kRawSubchannel);
}

// Reads into the caller's buffer rather than the transfer buffer; length is both the allocation
// length and the host's buffer length.
std::uint8_t ReadTocCommand(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length) {
    mmc::ReadTocPmaAtipCdb cdb{};
    cdb.operationCode = mmc::READ_TOC_PMA_ATIP;
    cdb.msf = msf ? mmc::kMsfForm : 0;
    cdb.format = format;
    PutBigEndian16(cdb.allocationLength, length);
    aspi::SRB_ExecSCSICmd srb{};
    FillRequest(srb, driveAddress, {kRequestDataIn, buffer, length}, cdb);
    return ExecuteRequestCheckedFirst(srb);
}

// Addresses the device given by the scan rather than driveAddress; reply must hold
// kInquiryReplyLength bytes.
std::uint8_t InquiryDevice(const DriveAddress& address, std::uint8_t* reply) {
    mmc::InquiryCdb cdb{};
    cdb.operationCode = mmc::INQUIRY;
    PutBigEndian16(cdb.allocationLength, kInquiryReplyLength);
    aspi::SRB_ExecSCSICmd srb{};
    FillRequest(srb, address, {kRequestDataIn, reply, kInquiryReplyLength}, cdb);
    return ExecuteRequestCheckedFirst(srb);
}
