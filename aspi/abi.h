// The request blocks and entry points shared by the program and every
// device-command layer (aspi/sg, aspi/virtual, test layers). Field names and
// order follow ASPI for Win32 as it is published; pointer fields take their
// natural size here, and blocks are byte-packed as the published interface is.
#pragma once

#include <cstdint>

namespace aspi {

// Command codes.
constexpr std::uint8_t SC_HA_INQUIRY = 0x00;
constexpr std::uint8_t SC_GET_DEV_TYPE = 0x01;
constexpr std::uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr std::uint8_t SC_ABORT_SRB = 0x03;

// Request flags.
constexpr std::uint8_t SRB_POSTING = 0x01;
constexpr std::uint8_t SRB_DIR_IN = 0x08;
constexpr std::uint8_t SRB_DIR_OUT = 0x10;
constexpr std::uint8_t SRB_EVENT_NOTIFY = 0x40;

// Status codes.
constexpr std::uint8_t SS_PENDING = 0x00;
constexpr std::uint8_t SS_COMP = 0x01;
constexpr std::uint8_t SS_ABORTED = 0x02;
constexpr std::uint8_t SS_ABORT_FAIL = 0x03;
constexpr std::uint8_t SS_ERR = 0x04;
constexpr std::uint8_t SS_INVALID_CMD = 0x80;
constexpr std::uint8_t SS_INVALID_HA = 0x81;
constexpr std::uint8_t SS_NO_DEVICE = 0x82;
constexpr std::uint8_t SS_INVALID_SRB = 0xE0;
constexpr std::uint8_t SS_BUFFER_ALIGN = 0xE1;
constexpr std::uint8_t SS_ILLEGAL_MODE = 0xE2;
constexpr std::uint8_t SS_NO_ASPI = 0xE3;
constexpr std::uint8_t SS_FAILED_INIT = 0xE4;
constexpr std::uint8_t SS_ASPI_IS_BUSY = 0xE5;
constexpr std::uint8_t SS_BUFFER_TO_BIG = 0xE6;
constexpr std::uint8_t SS_MISMATCHED_COMPONENTS = 0xE7;
constexpr std::uint8_t SS_NO_ADAPTERS = 0xE8;
constexpr std::uint8_t SS_INSUFFICIENT_RESOURCES = 0xE9;
constexpr std::uint8_t SS_ASPI_IS_SHUTDOWN = 0xEA;
constexpr std::uint8_t SS_BAD_INSTALL = 0xEB;

// Target status of a CHECK CONDITION.
constexpr std::uint8_t STATUS_CHKCOND = 0x02;

// Host adapter status (SRB_HaStat) of a transfer that did not move the bytes
// the request gave room for: more than the buffer holds (overrun), or fewer
// than a read asked for (underrun). A layer reports either as SS_ERR with
// this status and no sense: the block has no field for the bytes moved.
constexpr std::uint8_t HASTAT_DO_DU = 0x12;

// Peripheral device type of a CD-ROM drive.
constexpr std::uint8_t DTYPE_CDROM = 0x05;

constexpr int SENSE_LEN = 14;

#pragma pack(push, 1)

struct SRB_Header {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

// Device-type query. The reserved byte at offset 11 carries the drive letter
// (0 when the layer has none).
struct SRB_GDEVBlock {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint8_t SRB_DeviceType;
    std::uint8_t SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);

// Execute request. SRB_PostProc is the completion notice: with
// SRB_EVENT_NOTIFY it holds an eventfd descriptor, which the layer signals
// (writes 1 to) once status, target status and sense area are filled.
struct SRB_ExecSCSICmd {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint16_t SRB_Rsvd1;
    std::uint32_t SRB_BufLen;
    std::uint8_t* SRB_BufPointer;
    std::uint8_t SRB_SenseLen;
    std::uint8_t SRB_CDBLen;
    std::uint8_t SRB_HaStat;
    std::uint8_t SRB_TargStat;
    std::intptr_t SRB_PostProc;
    std::uint8_t SRB_Rsvd2[20];
    std::uint8_t CDBByte[16];
    std::uint8_t SenseArea[SENSE_LEN + 2];
};
static_assert(sizeof(SRB_ExecSCSICmd) == 88);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 24);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 27);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, CDBByte) == 56);
static_assert(__builtin_offsetof(SRB_ExecSCSICmd, SenseArea) == 72);

// Abort request: asks the layer to stop a pending execute request. Once it
// returns, the layer no longer touches that block or its buffer.
struct SRB_Abort {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};
static_assert(sizeof(SRB_Abort) == 16);

#pragma pack(pop)

}  // namespace aspi

// The two entry points every layer exports.
extern "C" {
// Bits 8-15: status (SS_COMP when ready); bits 0-7: host adapter count.
std::uint32_t GetASPI32SupportInfo(void);
// Takes any request block (it starts with SRB_Header).
std::uint32_t SendASPI32Command(void* srb);
}

using GetASPI32SupportInfoFn = std::uint32_t (*)(void);
using SendASPI32CommandFn = std::uint32_t (*)(void*);
