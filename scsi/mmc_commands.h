// Every SCSI/MMC command the program sends. Each builds one execute request
// addressed to driveAddress and runs it through ExecuteRequest; failures are
// returned (the sense is left in senseInfo), never printed.
#pragma once

#include <cstdint>

#include "scsi/drive_scan.h"

constexpr std::uint8_t kRequestDataIn = 0x48;   // SRB_DIR_IN + SRB_EVENT_NOTIFY
constexpr std::uint8_t kRequestDataOut = 0x50;  // SRB_DIR_OUT + SRB_EVENT_NOTIFY

// Results are ASPI statuses (SS_COMP = success) unless said otherwise.
std::uint8_t TestUnitReady();
// 1 for success, else 0; always pauses 150 ms after the command.
std::uint8_t RezeroUnit();
// START STOP UNIT with LoEj and Start: load the medium and spin up, waiting.
std::uint8_t LoadMedium();
// MODE SENSE replies: the capabilities page (2Ah) is asked for with 30 bytes,
// and no reply the program keeps is longer than 255 bytes.
constexpr std::uint16_t kCapabilitiesPageLength = 30;
constexpr std::uint16_t kModePageCapacity = 255;
// MODE SENSE(10) of a page's current values into buffer. Returns the page
// inside the buffer, or nullptr when the command failed or the page is
// absent: another page code, a page length of 0, no room after the block
// descriptors, or any of the first bytesUsed bytes of the page (the bytes the
// caller will read) lying beyond the data that arrived in the buffer.
const std::uint8_t* ModeSensePage(std::uint8_t pageCode, std::uint8_t* buffer, std::uint16_t length,
                                  std::uint16_t bytesUsed);
// The same for a page whose bytes used may lie beyond length (block
// descriptors before the page): when they do and the reply says it holds
// more, the page is asked for again at the reply's whole length (header,
// block descriptors and page), at most capacity bytes.
const std::uint8_t* ModeSensePageWhole(std::uint8_t pageCode, std::uint8_t* buffer, std::uint16_t capacity,
                                       std::uint16_t length, std::uint16_t bytesUsed);
std::uint8_t ModeSelectPage(std::uint8_t* buffer, std::uint16_t length);
// The program's 1x in kB/s, both for the speeds it asks for and for those it
// reads back (not the 176.4 of 75 CD-DA frames a second).
constexpr float kSingleSpeedKbs = 176.5f;
// Speed as a factor of 1x (kSingleSpeedKbs); 0xFFFF asks for the drive's maximum.
std::uint8_t SetCdSpeed(std::uint16_t speed);
// The current read speed of the capabilities page (kB/s) x 1000; 0 when the page is not obtained.
// The page is asked for with 30 bytes, and whole when block descriptors push the field further.
std::uint32_t CurrentReadSpeed();
// The bytes READ CD sends per sector for a main channel selection (byte 9:
// the whole frame or nothing, and the error field) and a sub-channel
// selection (byte 10). Every read into the transfer buffer asks for exactly
// count x these bytes (READ(10): count x 2048), so a drive that sends fewer
// is seen; one that would not fit is not sent (SS_BUFFER_TO_BIG).
std::uint32_t ReadCdSectorBytes(std::uint8_t mainChannel, std::uint8_t subChannel);
// The 8-byte header of the sector into TransferBuffer (byte 0: its data mode).
std::uint8_t ReadHeader(std::uint32_t lba);
// count sectors into TransferBuffer; the caller keeps count x sector size within it.
std::uint8_t ReadSectors2048(std::uint32_t lba, std::uint8_t count);
std::uint8_t ReadCdAudioRaw(std::uint32_t lba, std::uint8_t count);
std::uint8_t ReadCdAnyRaw(std::uint32_t lba, std::uint8_t count);
// CD-DA with the C2 error pointers: 2352 bytes of audio, then 294 bytes with
// one bit per audio byte (first byte in the top bit) that the drive could not correct.
std::uint8_t ReadCdAudioWithC2(std::uint32_t lba, std::uint8_t count);
// Whole frames of any sector type each followed by its 294 bytes of C2 pointers.
std::uint8_t ReadCdAnyRawWithC2(std::uint32_t lba, std::uint8_t count);
// The raw P-W sub-channel alone, 96 bytes per sector.
std::uint8_t ReadCdSubchannelOnly(std::uint32_t lba, std::uint8_t count);
// Whole frames each followed by its 96 bytes of raw P-W sub-channel (CD-DA
// expected when audio, any sector type otherwise).
constexpr std::uint32_t kFrameWithSubchannelSize = 2352 + 96;
std::uint8_t ReadCdRawWithSubchannel(bool audio, std::uint32_t lba, std::uint8_t count);
// Both: the frame, its 294 bytes of C2 pointers, then its 96 bytes of raw P-W,
// in the order MMC gives the fields.
std::uint8_t ReadCdRawWithC2AndSubchannel(bool audio, std::uint32_t lba, std::uint8_t count);

// READ TOC/PMA/ATIP as the TOC readers send it; the sense is recorded only on failure.
constexpr std::uint8_t kTocFormatToc = 0x00;
constexpr std::uint8_t kTocFormatFullToc = 0x02;
constexpr std::uint8_t kTocFormatCdText = 0x05;
constexpr std::uint16_t kTocReplyLength = 804;
constexpr std::uint16_t kFullTocReplyLength = 1104;
std::uint8_t ReadTocCommand(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length);

constexpr std::uint16_t kInquiryReplyLength = 36;
// INQUIRY of one address of the scan; the sense is recorded only on failure.
std::uint8_t InquiryDevice(const DriveAddress& address, std::uint8_t* reply);
