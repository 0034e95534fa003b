// The check of a data sector read raw, before it is taken for the disc's:
// a drive may fabricate the frame around the user data (a header address in
// binary, no EDC), send a sector whose errors it did not correct, or pad a
// transfer it ended short with zeros, and say nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>

// What a raw data sector failed, as bits.
constexpr std::uint8_t kRawSync = 0x01;     // the 12-byte sync pattern
constexpr std::uint8_t kRawAddress = 0x02;  // the header address is not the sector's, in BCD
constexpr std::uint8_t kRawMode = 0x04;     // the header's mode byte is not the track's
constexpr std::uint8_t kRawEdc = 0x08;      // the EDC does not match
constexpr std::uint8_t kRawFaults = kRawSync | kRawAddress | kRawMode | kRawEdc;

// The faults of a 2352-byte data sector read raw from lba, on a track whose
// sectors carry mode byte `mode` (1 or 2); 0 when it passes. The EDC is that
// of Mode 1 (bytes 0-2063), Mode 2 Form 1 (subheader and user data) or Mode 2
// Form 2 (only when its EDC field is not zero), as the sector's own mode and
// subheader say. A sector of the track's pregap that is all zeros, or Mode 0
// with its sync and address, passes.
std::uint8_t CheckRawDataSector(const std::uint8_t* sector, std::uint32_t lba, std::uint8_t mode, bool pregap);

// The faults as words for a log ("sync, address, mode, EDC"), written into
// text (always terminated); the first of them alone when first is set.
void RawFaultText(std::uint8_t faults, char* text, std::size_t capacity, bool first = false);
