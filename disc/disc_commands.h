// The drive commands disc analysis sends, reached through one table of entry
// points. The session binds them to the SCSI layer; tests bind a recorded
// drive, so every reply and failure can be replayed without hardware.
#pragma once

#include <cstdint>

struct DiscCommands {
    // READ TOC/PMA/ATIP in format 0, 2 or 5 (MSF bit set when msf) into buffer
    // with the given allocation length. Returns the ASPI status (1 = success).
    std::uint8_t (*readToc)(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length);
    // READ HEADER of one LBA; the sector's data mode lands in transfer byte 0.
    std::uint8_t (*readHeader)(std::uint32_t lba);
    // READ CD of count raw 2352-byte sectors of any type into the transfer buffer.
    std::uint8_t (*readCdAnyRaw)(std::uint32_t lba, std::uint8_t count);
    // The words for a failed command's status and sense, or the fallback.
    const char* (*statusMessage)(unsigned status, const char* fallback);
    // The shared 63504-byte transfer buffer.
    std::uint8_t* (*transferBuffer)();
};

constexpr std::uint32_t kDiscTransferBufferSize = 63504;
constexpr std::uint8_t kStatusComplete = 1;

// Unbound until the session (or a test) fills it.
extern DiscCommands discCommands;
