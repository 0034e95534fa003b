// The pure parts of the layer for real drives: which /dev/srN answers at which
// ASPI address, and how an SG_IO outcome is written back into the request block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aspi/abi.h"

namespace sglayer {

// /dev/sr0 .. /dev/sr255: device N is adapter N / 8, target N mod 8, LUN 0.
constexpr int kMaxDevices = 256;

struct DeviceSet {
    bool present[kMaxDevices];
};

// "sr12" gives 12; anything else (other names, leading zeros, too large) false.
bool ParseDeviceName(const char* name, int& number);
// The srN entries of a folder (normally /dev).
void ListDevices(const char* folder, DeviceSet& devices);
// Adapters needed to reach every device; at least one even with none, so a
// machine without drives still gets its scan.
std::uint8_t AdapterCount(const DeviceSet& devices);
// The device number at an address, or false when that address cannot hold one.
bool DeviceNumberAt(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, int& number);
// The digit of N for N below 10, otherwise 0 (no letter).
std::uint8_t DriveLetterFor(int number);

// What SG_IO reported for one command.
struct SgOutcome {
    bool ioctlFailed;          // the request never reached the device
    std::uint8_t scsiStatus;   // the target's status byte
    std::uint16_t hostStatus;  // DID_* of the host adapter driver
    std::uint16_t driverStatus;
    const std::uint8_t* sense;
    std::size_t senseLength;  // bytes of sense actually written
    // A read whose length its command block fixes (TransfersExactly), and
    // the bytes of it that did not arrive (resid) and the info word.
    bool exactLength = false;
    std::int32_t residual = 0;
    std::uint32_t info = 0;
};

// SG_IO's info flag for anything other than a clean completion.
constexpr std::uint32_t kInfoCheck = 0x1;

// Whether a command's block fixes how many bytes it moves (READ(10),
// READ(12), READ CD, READ CD MSF): the whole request must arrive. Replies
// to the other commands may be shorter than their allocation length.
bool TransfersExactly(std::uint8_t opcode);

// Host and driver codes of the Linux SCSI midlayer that matter here.
constexpr std::uint16_t kHostTimeOut = 0x03;
constexpr std::uint16_t kDriverTimeOut = 0x06;
constexpr std::uint16_t kDriverSense = 0x08;
constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kScsiCheckCondition = 0x02;
constexpr std::uint8_t kScsiConditionMet = 0x04;

// Fills status, host status, target status and sense area of the block:
// good -> SS_COMP; CHECK CONDITION -> SS_ERR, target status 2 and the sense
// in fixed format; a transport failure (an ioctl that failed, a host or
// driver status, the info flag alone) -> SS_ERR without sense; another
// target status -> SS_ERR with that status; a command that timed out stays
// SS_PENDING, as a request that never completed. A read of exact length
// that reports good status but left bytes out (residual) -> SS_ERR with host
// status HASTAT_DO_DU and no sense: the block has no field for the bytes
// that came, and a sector short is no sector.
void WriteOutcome(const SgOutcome& outcome, aspi::SRB_ExecSCSICmd& srb);
// Sense data of either format as fixed-format bytes (response code 70h/71h,
// key in byte 2, ASC and ASCQ in bytes 12 and 13); out holds 18 bytes.
void ToFixedSense(const std::uint8_t* sense, std::size_t length, std::uint8_t* out);

}  // namespace sglayer
