#include "session/drive_preparation.h"

#include <cstddef>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_reply.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/text.h"
#include "output/rip_record.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"

namespace {

// Byte 5 of the CD capabilities page (2Ah).
constexpr std::size_t kCddaCapabilitiesByte = offsetof(mmc::CdCapabilitiesPage, cddaCapabilities);
constexpr std::uint8_t kCddaCommandsSupported = 0x01;
constexpr std::uint8_t kCddaStreamIsAccurate = 0x02;
constexpr std::uint8_t kRwSupported = 0x04;

constexpr const char* kAccurateLine = "CD-DA Stream-Is-Accurate  : Yes\r\n";
constexpr const char* kOverrideWarning =
    "CD-DA Stream-Is-Accurate  : No\r\n\r\n"
    "Warning: You have chosen to override an issue concerning your drive's inability\r\n"
    "to read CD-DA accurately! You should either try another drive you might have\r\n"
    "or purchase a more modern drive that will have such capability. Understand that\r\n"
    "the quality of your rip will suffer by continuing... It won't be 1:1.\r\n\r\n";
constexpr const char* kRefusal =
    "CD-DA Stream-Is-Accurate  : No\r\n\r\n"
    "Warning: Your drive does not appear to support the reading of CD-DA accurately!\r\n"
    "It is highly recommended that you use a modern drive that does when ripping a\r\n"
    "PC Engine/TG-16 CD-ROM!! Otherwise, the audio data when ripped to a wave file\r\n"
    "will be displaced or suffer from static resulting in a less than perfect image\r\n"
    "backup. If you believe this detection was in error and/or simply wanna force\r\n"
    "the use of the selected drive regardless, run the program again using the\r\n"
    "/FORCERIP parameter. Please don't use this drive unless it's all you've got!\r\n";

constexpr std::uint16_t kErrorRecoveryLength = 20;  // the header and the page as drives usually send them
constexpr std::uint16_t kModePageBufferLength = 255;
constexpr std::uint8_t kPageSaveable = 0x80;
constexpr std::size_t kRetryCountAt = offsetof(mmc::ErrorRecoveryPage, readRetryCount);
// The page's bytes that are read here: its length (1) and the retry count (3).
constexpr std::uint16_t kErrorRecoveryBytesUsed = kRetryCountAt + 1;

constexpr std::uint8_t kDefaultRetryCount = 5;
constexpr std::uint8_t kKeepDriveCountFrom = 9;

// MODE SENSE of page 01h into buffer, asking for length bytes (the usual 20
// at first). A reply longer than that (block descriptors, a longer page) is
// read again whole, so that MODE SELECT can send the page back entire;
// length then receives the longer length for the next read.
std::uint8_t* ReadErrorRecoveryPage(std::uint8_t* buffer, std::uint16_t& length) {
    std::memset(buffer, 0, length);
    const std::uint8_t* page = ModeSensePage(cd::kErrorRecoveryPage, buffer, length, kErrorRecoveryBytesUsed);
    // A failed command leaves the zeroed header, which asks for no second read.
    const std::uint32_t whole = GetBigEndian16(buffer) + 2u;
    if (whole > length) {
        length = static_cast<std::uint16_t>(whole < kModePageBufferLength ? whole : kModePageBufferLength);
        std::memset(buffer, 0, length);
        page = ModeSensePage(cd::kErrorRecoveryPage, buffer, length, kErrorRecoveryBytesUsed);
    }
    if (page == nullptr) return nullptr;
    return buffer + (page - buffer);
}

// The count to ask for; 0 keeps the drive's own.
std::uint8_t ChooseRetryCount(std::uint8_t requested, std::uint8_t driveCount) {
    if (requested == 0) return driveCount < kKeepDriveCountFrom ? kDefaultRetryCount : 0;
    if (requested < kDefaultRetryCount) return kDefaultRetryCount;
    return requested;
}

// MODE SELECT of the page as it was read, with the new count: the header,
// any block descriptors and the whole page. The mode data length is zeroed
// and the PS bit cleared, both being reserved in MODE SELECT. Nothing is sent
// when the page did not arrive whole (length: the allocation length of the read).
void SendRetryCount(std::uint8_t* buffer, std::uint8_t* page, std::uint16_t length, std::uint8_t count) {
    auto* header = reinterpret_cast<mmc::ModeParameterHeader10*>(buffer);
    // Only the bytes up to the retry count are sure to lie in the buffer; no others are touched.
    auto* start = reinterpret_cast<mmc::ErrorRecoveryPage*>(page);
    const std::uint32_t sent = GetBigEndian16(header->modeDataLength) + 2u;
    const std::uint32_t arrived = sent < length ? sent : length;
    const std::uint32_t listLength = static_cast<std::uint32_t>(page - buffer) + 2u + start->pageLength;
    if (listLength > arrived) return;
    start->readRetryCount = count;
    start->pageCode &= static_cast<std::uint8_t>(~kPageSaveable);
    PutBigEndian16(header->modeDataLength, 0);
    ModeSelectPage(buffer, static_cast<std::uint16_t>(listLength));
}

}  // namespace

std::uint32_t SpeedFactorOf(std::uint32_t bytesPerSecond) {
    const float factor = static_cast<float>(static_cast<double>(bytesPerSecond) / (kSingleSpeedKbs * 1000.0));
    return static_cast<std::uint32_t>(RoundToInteger(factor));
}

bool ReportDriveCapabilities(const std::uint8_t* capabilitiesPage, bool forceRip) {
    const std::uint8_t bits = capabilitiesPage != nullptr ? capabilitiesPage[kCddaCapabilitiesByte] : 0;
    ConsolePrint("\r\nRead R-W Subcode Supported: %s\r\n", (bits & kRwSupported) != 0 ? "Yes" : "No");
    ConsolePrint("CD-DA Commands Supported  : %s\r\n", (bits & kCddaCommandsSupported) != 0 ? "Yes" : "No");
    if ((bits & kCddaStreamIsAccurate) != 0) {
        ConsolePrint(kAccurateLine);
        return true;
    }
    ConsolePrint(forceRip ? kOverrideWarning : kRefusal);
    return forceRip;
}

bool SelectReadSpeed(RipSettings& s, std::uint16_t& selectedSpeed) {
    selectedSpeed = 0;
    const std::uint8_t status = SetCdSpeed(kReadSpeedMax);
    if (status != aspi::SS_COMP) {
        ConsolePrint("Error: Unable to set drive speed\r\n");
        const char* detail = AspiStatusMessage(status, nullptr);
        if (detail != nullptr) ConsolePrint("Detailed Error: %s\r\n", detail);
        return true;
    }

    // Walk down from the maximum: each step asks for one x below the speed
    // just listed; a speed is listed when the drive reports one lower than
    // any before. A step of -1 asks for the maximum again, as 0xFFFF.
    ConsolePrint("Read Speed(s) Supported   :");
    std::uint32_t lowest = 0xFFFFFFFFu;
    for (std::int32_t i = 65535; i >= 1;) {
        if (abortRequested.load() != 0) return false;
        const std::uint32_t reading = CurrentReadSpeed();
        if (reading < lowest) {
            lowest = reading;
            i = static_cast<std::int32_t>(SpeedFactorOf(reading));
            ConsolePrint(" %lux", i);
            NoteReadSpeed(static_cast<std::uint32_t>(i));
        }
        --i;
        SetCdSpeed(static_cast<std::uint16_t>(i));
    }

    SetCdSpeed(s.readSpeed);
    const std::uint32_t selected = SpeedFactorOf(CurrentReadSpeed());
    selectedSpeed = static_cast<std::uint16_t>(selected);
    if (s.readSpeed == kReadSpeedMax) s.readSpeed = selectedSpeed;
    ConsolePrint("\r\nRead Speed Selected       : %lux\r\n", selected);
    if (selectedSpeed != s.readSpeed)
        ConsolePrint("Notice: Unable to set read speed at %lux (%lux will be used)\r\n", s.readSpeed, selected);
    return true;
}

void SetReadRetryCount(RipSettings& s, std::uint8_t* modePageBuffer) {
    std::uint16_t length = kErrorRecoveryLength;
    std::uint8_t* page = ReadErrorRecoveryPage(modePageBuffer, length);
    if (page == nullptr) return;
    const std::uint8_t count = ChooseRetryCount(s.readRetry, page[kRetryCountAt]);
    s.readRetry = count;
    if (count != 0) {
        SendRetryCount(modePageBuffer, page, length, count);
        // Whether the drive took the count or refused it, the line shows what it now holds.
        page = ReadErrorRecoveryPage(modePageBuffer, length);
    }
    if (page == nullptr) return;
    ConsolePrint("[DATA] Read Retry Count   : %lu\r\n", page[kRetryCountAt]);
    ripRecord.retryCount = page[kRetryCountAt];
}
