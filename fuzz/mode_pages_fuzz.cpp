// The program's reading of mode pages, as drive preparation does it: the
// capabilities page (2Ah) found in a MODE SENSE reply, the speed probe that
// reads its current speed again and again, and the retry count of page 01h
// read, changed and sent back with MODE SELECT. The input holds the drive's
// replies to the MODE SENSE commands in the order they are sent; an empty
// reply is a failed command. The mode page buffer is a block of exactly its
// 255 bytes, and MODE SELECT reads every byte it is given, so a page found or
// sent past the buffer is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "fuzz/fuzz_input.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "session/drive_preparation.h"
#include "session/settings.h"

namespace {

using fuzz::Require;

constexpr std::size_t kModePageBufferSize = 255;

fuzz::Parts* replies = nullptr;
std::uint32_t selectSum = 0;

std::uint32_t Drive(void* request) {
    auto& srb = *static_cast<aspi::SRB_ExecSCSICmd*>(request);
    Require(srb.SRB_Cmd == aspi::SC_EXEC_SCSI_CMD, "only execute requests");
    const std::uint8_t opcode = srb.CDBByte[0];
    srb.SRB_Status = aspi::SS_COMP;
    if (opcode == mmc::MODE_SENSE_10) {
        Require(GetBigEndian16(srb.CDBByte + 7) == srb.SRB_BufLen, "allocation length is the buffer's");
        std::span<const std::uint8_t> reply = replies->Next();
        if (reply.empty()) {
            srb.SRB_Status = aspi::SS_ERR;
            srb.SRB_TargStat = aspi::STATUS_CHKCOND;
            srb.SenseArea[2] = 5;
            srb.SenseArea[12] = 0x24;
        } else {
            std::memcpy(srb.SRB_BufPointer, reply.data(), std::min<std::size_t>(reply.size(), srb.SRB_BufLen));
        }
    } else if (opcode == mmc::MODE_SELECT_10) {
        Require(GetBigEndian16(srb.CDBByte + 7) == srb.SRB_BufLen, "parameter list length is the data's");
        for (std::uint32_t i = 0; i < srb.SRB_BufLen; ++i) selectSum += srb.SRB_BufPointer[i];
        if (srb.SRB_BufLen >= 12) Require(GetBigEndian16(srb.SRB_BufPointer) == 0, "mode data length sent as 0");
    } else {
        Require(opcode == mmc::SET_CD_SPEED, "only the commands of drive preparation");
    }
    return srb.SRB_Status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilenceStandardOutput();
    if (size < 2) return 0;
    fuzz::Parts parts(data + 2, size - 2);
    replies = &parts;
    if (!BindCommandFunction(Drive)) std::abort();
    auto* modePage = static_cast<std::uint8_t*>(std::malloc(kModePageBufferSize));
    std::memset(modePage, 0, kModePageBufferSize);

    // As the session finds the capabilities page before preparing the drive.
    const std::uint8_t* capabilities = ModeSensePageWhole(cd::kCapabilitiesPage, modePage, kModePageBufferSize, 30, 6);
    if (capabilities != nullptr)
        Require(capabilities >= modePage && capabilities + 6 <= modePage + kModePageBufferSize,
                "page within the reply");
    ReportDriveCapabilities(capabilities, true);

    RipSettings s{};
    s.readSpeed = data[0] == 0xFF ? kReadSpeedMax : data[0] == 0 ? 4 : data[0];
    std::uint16_t selected = 0;
    SelectReadSpeed(s, selected);
    s.readRetry = data[1];
    SetReadRetryCount(s, modePage);

    std::free(modePage);
    UnloadAspiManager();
    return 0;
}
