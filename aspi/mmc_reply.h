// The replies and parameter data of the MMC commands, laid out byte for byte
// as SPC and MMC define them: what a drive (or the virtual drive) sends and
// the program reads. Multi-byte fields are byte arrays read and written with
// the helpers of aspi/big_endian.h.
#pragma once

#include <cstdint>

namespace mmc {

#pragma pack(push, 1)

struct FixedSenseData {
    std::uint8_t responseCode;  // 70h: current error, fixed format
    std::uint8_t obsolete;
    std::uint8_t senseKey;  // bits 3-0
    std::uint8_t information[4];
    std::uint8_t additionalLength;
    std::uint8_t commandSpecific[4];
    std::uint8_t asc;
    std::uint8_t ascq;
    std::uint8_t fruCode;
    std::uint8_t senseKeySpecific[3];
};
static_assert(sizeof(FixedSenseData) == 18);

struct StandardInquiryData {
    std::uint8_t peripheral;  // qualifier and device type
    std::uint8_t removable;   // bit 7 RMB
    std::uint8_t version;
    std::uint8_t responseFormat;
    std::uint8_t additionalLength;
    std::uint8_t flags[3];
    char vendor[8];
    char product[16];
    char revision[4];
};
static_assert(sizeof(StandardInquiryData) == 36);

// READ TOC format 0 track descriptor as it travels.
struct TocTrackDescriptor {
    std::uint8_t reserved1;
    std::uint8_t adrControl;  // ADR high nibble, CONTROL low nibble
    std::uint8_t trackNumber;
    std::uint8_t reserved2;
    std::uint8_t address[4];  // LBA, or 0 M S F
};
static_assert(sizeof(TocTrackDescriptor) == 8);

// READ TOC format 2 descriptor (one per Q sub-channel entry of the lead-in).
struct FullTocDescriptor {
    std::uint8_t sessionNumber;
    std::uint8_t adrControl;
    std::uint8_t tno;
    std::uint8_t point;
    std::uint8_t minutes;
    std::uint8_t seconds;
    std::uint8_t frame;
    std::uint8_t zero;
    std::uint8_t pmin;
    std::uint8_t psec;
    std::uint8_t pframe;
};
static_assert(sizeof(FullTocDescriptor) == 11);

// READ TOC format 5: one CD-TEXT pack.
struct CdTextPack {
    std::uint8_t packType;     // 0x80..0x8F; 0 where the data has ended
    std::uint8_t trackNumber;  // bit 7: extension flag
    std::uint8_t sequenceNumber;
    // Bit 7: double-byte characters; bits 6-4: block; bits 3-0: character position.
    std::uint8_t blockCharacter;
    std::uint8_t text[12];
    std::uint8_t crc[2];
};
static_assert(sizeof(CdTextPack) == 18);

struct ReadHeaderData {
    std::uint8_t dataMode;
    std::uint8_t reserved[3];
    std::uint8_t address[4];  // LBA, or 0 M S F
};
static_assert(sizeof(ReadHeaderData) == 8);

// MODE SENSE(10) / MODE SELECT(10) parameter header.
struct ModeParameterHeader10 {
    std::uint8_t modeDataLength[2];  // reserved (zero) in MODE SELECT
    std::uint8_t mediumType;
    std::uint8_t deviceSpecificParameter;
    std::uint8_t reserved[2];
    std::uint8_t blockDescriptorLength[2];
};
static_assert(sizeof(ModeParameterHeader10) == 8);

struct BlockDescriptor {
    std::uint8_t densityCode;
    std::uint8_t numberOfBlocks[3];
    std::uint8_t reserved;
    std::uint8_t blockLength[3];
};
static_assert(sizeof(BlockDescriptor) == 8);

// Read/Write Error Recovery Parameters page (01h) as MMC drives send it.
struct ErrorRecoveryPage {
    std::uint8_t pageCode;    // 01h; bit 7 PS, reserved in MODE SELECT
    std::uint8_t pageLength;  // 0Ah
    std::uint8_t errorRecoveryParameter;
    std::uint8_t readRetryCount;
    std::uint8_t reserved1[4];
    std::uint8_t writeRetryCount;
    std::uint8_t reserved2;
    std::uint8_t recoveryTimeLimit[2];
};
static_assert(sizeof(ErrorRecoveryPage) == 12);

// CD capabilities and mechanical status page (2Ah) as MMC-3 drives report it
// without write speed descriptors.
struct CdCapabilitiesPage {
    std::uint8_t pageCode;  // 2Ah
    std::uint8_t pageLength;
    std::uint8_t readCapabilities;
    std::uint8_t writeCapabilities;
    std::uint8_t mediaFunctions;    // byte 4
    std::uint8_t cddaCapabilities;  // byte 5
    std::uint8_t mechanism;
    std::uint8_t audioFunctions;
    std::uint8_t maximumReadSpeed[2];
    std::uint8_t volumeLevels[2];
    std::uint8_t bufferSize[2];
    std::uint8_t currentReadSpeed[2];  // bytes 14-15
    std::uint8_t reserved1;
    std::uint8_t digitalOutput;
    std::uint8_t maximumWriteSpeed[2];
    std::uint8_t currentWriteSpeed[2];
    std::uint8_t copyManagementRevision[2];
    std::uint8_t reserved2[3];
    std::uint8_t rotationControl;
    std::uint8_t currentWriteSpeedSelected[2];
    std::uint8_t writeSpeedDescriptorCount[2];
};
static_assert(sizeof(CdCapabilitiesPage) == 32);
// Bits of cddaCapabilities (byte 5) that claim a way of reading with READ CD.
constexpr std::uint8_t kCddaCommandsSupported = 0x01;
constexpr std::uint8_t kRwSupported = 0x04;
constexpr std::uint8_t kC2PointersSupported = 0x10;
constexpr std::uint8_t kReadCdCapabilities = kCddaCommandsSupported | kRwSupported | kC2PointersSupported;

#pragma pack(pop)

}  // namespace mmc
