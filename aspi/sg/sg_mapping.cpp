/*
 * Maps /dev/srN nodes onto ASPI adapter and target addresses and turns the result of one SG_IO
 * call into the status fields of an ASPI request block. ListDevices fills a DeviceSet through
 * ParseDeviceName, and AdapterCount and DeviceNumberAt derive addresses from it in groups of eight
 * devices per adapter. WriteOutcome decides status, host status, target status and sense area,
 * with ToFixedSense converting the sense. None of these functions keeps state between calls.
 */
#include "aspi/sg/sg_mapping.h"

#include <dirent.h>

#include <cstring>

#include "aspi/mmc_reply.h"

namespace sglayer {

namespace {

constexpr std::size_t kFixedSenseLength = sizeof(mmc::FixedSenseData);

}  // namespace

bool ParseDeviceName(const char* name, int& number) {
    // After "sr" only digits follow, and a leading 0 is allowed only as "sr0": "sr07" is rejected,
    // "sr12" gives 12.
    if (name[0] != 's' || name[1] != 'r' || name[2] < '0' || name[2] > '9') return false;
    if (name[2] == '0' && name[3] != '\0') return false;
    int value = 0;
    for (const char* p = name + 2; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so "sr256" fails at once and the value never grows past 2559.
        if (value >= kMaxDevices) return false;
    }
    number = value;
    return true;
}

void ListDevices(const char* folder, DeviceSet& devices) {
    // Cleared first, so a folder that cannot be opened leaves an empty set.
    std::memset(&devices, 0, sizeof devices);
    DIR* dir = opendir(folder);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        int number = 0;
        if (ParseDeviceName(entry->d_name, number)) devices.present[number] = true;
    }
    closedir(dir);
}

std::uint8_t AdapterCount(const DeviceSet& devices) {
    int highest = -1;
    for (int n = 0; n < kMaxDevices; ++n)
        if (devices.present[n]) highest = n;
    // Highest device 9 gives 9 / 8 + 1 = 2 adapters; sr255 gives 32.
    return highest < 0 ? 1 : static_cast<std::uint8_t>(highest / 8 + 1);
}

bool DeviceNumberAt(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, int& number) {
    // Adapters 0-31; adapter 1, target 3 is device 11.
    if (lun != 0 || target > 7 || adapter >= kMaxDevices / 8) return false;
    number = adapter * 8 + target;
    return true;
}

std::uint8_t DriveLetterFor(int number) {
    return number >= 0 && number < 10 ? static_cast<std::uint8_t>('0' + number) : 0;
}

void ToFixedSense(const std::uint8_t* sense, std::size_t length, std::uint8_t* out) {
    mmc::FixedSenseData fixed{};
    // Bit 7, the valid bit, is masked off before the format is chosen.
    const std::uint8_t responseCode = length > 0 ? sense[0] & 0x7F : 0;
    if (responseCode == 0x72 || responseCode == 0x73) {
        // Descriptor format: key, ASC and ASCQ sit in bytes 1-3.
        fixed.responseCode = responseCode == 0x72 ? 0x70 : 0x71;
        fixed.senseKey = length > 1 ? (sense[1] & 0x0F) : 0;
        // In fixed format the additional length counts the bytes after byte 7: 18 - 8 = 10.
        fixed.additionalLength = sizeof fixed - 8;
        fixed.asc = length > 2 ? sense[2] : 0;
        fixed.ascq = length > 3 ? sense[3] : 0;
    } else if (length > 0) {
        // Fixed-format sense is copied as it came, cut at 18 bytes; a shorter one leaves the rest
        // zero.
        std::memcpy(&fixed, sense, length < sizeof fixed ? length : sizeof fixed);
    }
    std::memcpy(out, &fixed, sizeof fixed);
}

bool TransfersExactly(std::uint8_t opcode) {
    constexpr std::uint8_t kRead10 = 0x28, kRead12 = 0xA8, kReadCdMsf = 0xB9, kReadCd = 0xBE;
    return opcode == kRead10 || opcode == kRead12 || opcode == kReadCdMsf || opcode == kReadCd;
}

void WriteOutcome(const SgOutcome& outcome, aspi::SRB_ExecSCSICmd& srb) {
    srb.SRB_TargStat = 0;
    srb.SRB_HaStat = 0;
    if (outcome.ioctlFailed) {
        srb.SRB_Status = aspi::SS_ERR;
        return;
    }
    // Timeouts are tested before the general host status test, which would otherwise turn a host
    // timeout into SS_ERR.
    if (outcome.hostStatus == kHostTimeOut || (outcome.driverStatus & 0x0F) == kDriverTimeOut) {
        srb.SRB_Status = aspi::SS_PENDING;
        return;
    }
    if (outcome.hostStatus != 0) {
        srb.SRB_Status = aspi::SS_ERR;
        return;
    }
    // Sense flagged by the driver counts even when the status byte is not CHECK CONDITION.
    const bool senseArrived = (outcome.driverStatus & 0x0F) == kDriverSense && outcome.senseLength > 0;
    if (outcome.scsiStatus == kScsiCheckCondition || senseArrived) {
        std::uint8_t fixed[kFixedSenseLength];
        ToFixedSense(outcome.sense, outcome.senseLength, fixed);
        // The sense copy is bounded by the caller's SRB_SenseLen and by the size of SenseArea,
        // whichever is smaller.
        std::size_t room = srb.SRB_SenseLen < sizeof srb.SenseArea ? srb.SRB_SenseLen : sizeof srb.SenseArea;
        std::memcpy(srb.SenseArea, fixed, room);
        srb.SRB_Status = aspi::SS_ERR;
        srb.SRB_TargStat = aspi::STATUS_CHKCOND;
        return;
    }
    // Reached only without sense, so SS_ERR here carries no sense data.
    if (outcome.driverStatus != 0 || (outcome.info & kInfoCheck) != 0) {
        srb.SRB_Status = aspi::SS_ERR;
        return;
    }
    if (outcome.scsiStatus == kScsiGood || outcome.scsiStatus == kScsiConditionMet) {
        // Some host drivers end a read early and still call it good; the
        // bytes it left out are whatever the buffer held before.
        const bool shortRead = outcome.exactLength && outcome.residual != 0;
        srb.SRB_Status = shortRead ? aspi::SS_ERR : aspi::SS_COMP;
        if (shortRead) srb.SRB_HaStat = aspi::HASTAT_DO_DU;
        return;
    }
    // Any other status byte, such as BUSY, is passed on unchanged as the target status.
    srb.SRB_Status = aspi::SS_ERR;
    srb.SRB_TargStat = outcome.scsiStatus;
}

}  // namespace sglayer
