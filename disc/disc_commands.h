// The drive commands disc analysis sends, reached through one table of entry
// points, so tests can replay every reply and failure of a drive without
// hardware.
#pragma once

#include <cstdint>

#include "aspi/abi.h"
#include "scsi/transport.h"

struct DiscCommands {
    // READ TOC/PMA/ATIP in format 0, 2 or 5 (MSF bit set when msf) into buffer
    // with the given allocation length. Returns the ASPI status (1 = success).
    std::uint8_t (*readToc)(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length);
    // READ HEADER of one LBA; the sector's data mode lands in transfer byte 0.
    std::uint8_t (*readHeader)(std::uint32_t lba);
    // READ CD of count raw 2352-byte sectors of any type into the transfer buffer.
    std::uint8_t (*readCdAnyRaw)(std::uint32_t lba, std::uint8_t count);
    // READ CD of count sectors' raw P-W sub-channel alone (96 bytes each) into the transfer buffer.
    std::uint8_t (*readSubchannel)(std::uint32_t lba, std::uint8_t count);
    // The words for a failed command's status and sense, or the fallback.
    const char* (*statusMessage)(unsigned status, const char* fallback);
    // The shared 63504-byte transfer buffer.
    std::uint8_t* (*transferBuffer)();
    // READ(10) of count 2048-byte sectors into the transfer buffer.
    std::uint8_t (*readSectors2048)(std::uint32_t lba, std::uint8_t count);
};

constexpr std::uint8_t kStatusComplete = aspi::SS_COMP;

// Bound to the SCSI layer's commands; a test binds a recorded drive instead.
extern DiscCommands discCommands;
