// The command blocks the virtual drive accepts and the replies it sends, laid
// out byte for byte as MMC/SPC define them. Multi-byte fields are byte arrays
// read and written with the explicit big-endian helpers below, so the structs
// mean the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdrive {

inline std::uint16_t GetBe16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t GetBe24(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 16) | (p[1] << 8) | p[2]; }
inline std::uint32_t GetBe32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void PutBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void PutBe24(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 16);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v);
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Operation codes the drive knows.
enum : std::uint8_t {
    OP_TEST_UNIT_READY = 0x00,
    OP_REZERO_UNIT = 0x01,
    OP_INQUIRY = 0x12,
    OP_START_STOP_UNIT = 0x1B,
    OP_READ_10 = 0x28,
    OP_READ_TOC = 0x43,
    OP_READ_HEADER = 0x44,
    OP_MODE_SELECT_10 = 0x55,
    OP_MODE_SENSE_10 = 0x5A,
    OP_SET_CD_SPEED = 0xBB,
    OP_READ_CD = 0xBE,
};

#pragma pack(push, 1)

struct InquiryCdb {
    std::uint8_t opcode;
    std::uint8_t evpd;  // bit 0
    std::uint8_t pageCode;
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(InquiryCdb) == 6);

struct StartStopUnitCdb {
    std::uint8_t opcode;
    std::uint8_t immed;  // bit 0
    std::uint8_t reserved[2];
    std::uint8_t loejStart;  // bit 1 LoEj, bit 0 Start
    std::uint8_t control;
};
static_assert(sizeof(StartStopUnitCdb) == 6);

struct Read10Cdb {
    std::uint8_t opcode;
    std::uint8_t flags;
    std::uint8_t lba[4];
    std::uint8_t group;
    std::uint8_t transferLength[2];
    std::uint8_t control;
};
static_assert(sizeof(Read10Cdb) == 10);

struct ReadTocCdb {
    std::uint8_t opcode;
    std::uint8_t msf;  // bit 1
    std::uint8_t format;  // bits 0-3
    std::uint8_t reserved[3];
    std::uint8_t trackSessionNumber;
    std::uint8_t allocationLength[2];
    std::uint8_t control;  // bits 6-7: the format field of older drives
};
static_assert(sizeof(ReadTocCdb) == 10);

struct ReadHeaderCdb {
    std::uint8_t opcode;
    std::uint8_t msf;  // bit 1
    std::uint8_t lba[4];
    std::uint8_t reserved;
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ReadHeaderCdb) == 10);

struct ModeSense10Cdb {
    std::uint8_t opcode;
    std::uint8_t dbd;  // bit 3
    std::uint8_t pcPageCode;  // bits 6-7 page control, bits 0-5 page code
    std::uint8_t subpageCode;
    std::uint8_t reserved[3];
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ModeSense10Cdb) == 10);

struct ModeSelect10Cdb {
    std::uint8_t opcode;
    std::uint8_t pfSp;  // bit 4 PF, bit 0 SP
    std::uint8_t reserved[5];
    std::uint8_t parameterListLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ModeSelect10Cdb) == 10);

struct SetCdSpeedCdb {
    std::uint8_t opcode;
    std::uint8_t rotationControl;
    std::uint8_t readSpeed[2];
    std::uint8_t writeSpeed[2];
    std::uint8_t reserved[5];
    std::uint8_t control;
};
static_assert(sizeof(SetCdSpeedCdb) == 12);

struct ReadCdCdb {
    std::uint8_t opcode;
    std::uint8_t sectorType;  // bits 2-4 expected sector type
    std::uint8_t lba[4];
    std::uint8_t transferLength[3];
    std::uint8_t fields;  // bit 7 sync, bits 5-6 header codes, bit 4 user data, bit 3 EDC/ECC, bits 1-2 error field
    std::uint8_t subChannel;  // bits 0-2
    std::uint8_t control;
};
static_assert(sizeof(ReadCdCdb) == 12);

struct FixedSenseData {
    std::uint8_t responseCode;  // 70h: current error, fixed format
    std::uint8_t obsolete;
    std::uint8_t senseKey;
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
    std::uint8_t removable;  // bit 7 RMB
    std::uint8_t version;
    std::uint8_t responseFormat;
    std::uint8_t additionalLength;
    std::uint8_t flags[3];
    char vendor[8];
    char product[16];
    char revision[4];
};
static_assert(sizeof(StandardInquiryData) == 36);

struct TocHeader {
    std::uint8_t dataLength[2];
    std::uint8_t first;
    std::uint8_t last;
};
static_assert(sizeof(TocHeader) == 4);

struct TocTrackDescriptor {
    std::uint8_t reserved1;
    std::uint8_t adrControl;
    std::uint8_t trackNumber;
    std::uint8_t reserved2;
    std::uint8_t address[4];  // LBA, or 0 M S F
};
static_assert(sizeof(TocTrackDescriptor) == 8);

struct FullTocDescriptor {
    std::uint8_t sessionNumber;
    std::uint8_t adrControl;
    std::uint8_t tno;
    std::uint8_t point;
    std::uint8_t min;
    std::uint8_t sec;
    std::uint8_t frame;
    std::uint8_t zero;
    std::uint8_t pmin;
    std::uint8_t psec;
    std::uint8_t pframe;
};
static_assert(sizeof(FullTocDescriptor) == 11);

struct CdTextPack {
    std::uint8_t packType;
    std::uint8_t trackNumber;  // bit 7: extension flag
    std::uint8_t sequenceNumber;
    std::uint8_t blockCharPosition;  // bit 7 double-byte, bits 4-6 block, bits 0-3 character position
    std::uint8_t text[12];
    std::uint8_t crc[2];
};
static_assert(sizeof(CdTextPack) == 18);

struct ReadHeaderData {
    std::uint8_t dataMode;
    std::uint8_t reserved[3];
    std::uint8_t address[4];
};
static_assert(sizeof(ReadHeaderData) == 8);

struct ModeParameterHeader10 {
    std::uint8_t modeDataLength[2];
    std::uint8_t mediumType;
    std::uint8_t deviceSpecific;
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

struct ErrorRecoveryPage {
    std::uint8_t pageCode;  // 01h
    std::uint8_t pageLength;  // 0Ah
    std::uint8_t errorRecoveryParameter;
    std::uint8_t readRetryCount;
    std::uint8_t reserved1[4];
    std::uint8_t writeRetryCount;
    std::uint8_t reserved2;
    std::uint8_t recoveryTimeLimit[2];
};
static_assert(sizeof(ErrorRecoveryPage) == 12);

// CD capabilities and mechanical status page as MMC-3 drives report it
// without write speed descriptors.
struct CdCapabilitiesPage {
    std::uint8_t pageCode;  // 2Ah
    std::uint8_t pageLength;
    std::uint8_t readCapabilities;
    std::uint8_t writeCapabilities;
    std::uint8_t mediaFunctions;  // byte 4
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

#pragma pack(pop)

}  // namespace vdrive

namespace vdrive {

// A command block read out of the request's CDB bytes.
template <typename Cdb>
Cdb CdbFrom(const std::uint8_t* bytes)
{
    Cdb cdb;
    __builtin_memcpy(&cdb, bytes, sizeof cdb);
    return cdb;
}

}  // namespace vdrive
