// The command descriptor blocks the program sends and the device-command
// layers take apart, laid out byte for byte as SPC and MMC define them.
// Multi-byte fields are byte arrays read and written with the helpers of
// aspi/big_endian.h.
#pragma once

#include <cstdint>

namespace mmc {

constexpr std::uint8_t TEST_UNIT_READY = 0x00;
constexpr std::uint8_t REZERO_UNIT = 0x01;
constexpr std::uint8_t INQUIRY = 0x12;
constexpr std::uint8_t START_STOP_UNIT = 0x1B;
constexpr std::uint8_t READ_10 = 0x28;
constexpr std::uint8_t READ_TOC_PMA_ATIP = 0x43;
constexpr std::uint8_t READ_HEADER = 0x44;
constexpr std::uint8_t MODE_SELECT_10 = 0x55;
constexpr std::uint8_t MODE_SENSE_10 = 0x5A;
constexpr std::uint8_t SET_CD_SPEED = 0xBB;
constexpr std::uint8_t READ_CD = 0xBE;

// The command's name as SPC and MMC give it, for messages that name a
// command; nullptr for an opcode the program never sends.
constexpr const char* CommandName(std::uint8_t opcode) {
    switch (opcode) {
    case TEST_UNIT_READY: return "TEST UNIT READY";
    case REZERO_UNIT: return "REZERO UNIT";
    case INQUIRY: return "INQUIRY";
    case START_STOP_UNIT: return "START STOP UNIT";
    case READ_10: return "READ(10)";
    case READ_TOC_PMA_ATIP: return "READ TOC/PMA/ATIP";
    case READ_HEADER: return "READ HEADER";
    case MODE_SELECT_10: return "MODE SELECT(10)";
    case MODE_SENSE_10: return "MODE SENSE(10)";
    case SET_CD_SPEED: return "SET CD SPEED";
    case READ_CD: return "READ CD";
    default: return nullptr;
    }
}

#pragma pack(push, 1)

struct TestUnitReadyCdb {
    std::uint8_t operationCode;
    std::uint8_t reserved[4];
    std::uint8_t control;
};
static_assert(sizeof(TestUnitReadyCdb) == 6);

struct RezeroUnitCdb {
    std::uint8_t operationCode;
    std::uint8_t reserved[4];
    std::uint8_t control;
};
static_assert(sizeof(RezeroUnitCdb) == 6);

struct StartStopUnitCdb {
    std::uint8_t operationCode;
    std::uint8_t immed;  // bit 0
    std::uint8_t reserved;
    std::uint8_t powerConditionModifier;
    std::uint8_t powerConditionLoEjStart;  // bit 1 LoEj, bit 0 Start
    std::uint8_t control;
};
static_assert(sizeof(StartStopUnitCdb) == 6);
constexpr std::uint8_t kLoadEjectStart = 0x03;

struct InquiryCdb {
    std::uint8_t operationCode;
    std::uint8_t evpd;  // bit 0
    std::uint8_t pageCode;
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(InquiryCdb) == 6);

struct ModeSense10Cdb {
    std::uint8_t operationCode;
    std::uint8_t llbaaDbd;         // bit 3 DBD
    std::uint8_t pageControlCode;  // bits 7-6 page control, bits 5-0 page code
    std::uint8_t subpageCode;
    std::uint8_t reserved[3];
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ModeSense10Cdb) == 10);

struct ModeSelect10Cdb {
    std::uint8_t operationCode;
    std::uint8_t pfSp;  // bit 4 PF, bit 0 SP
    std::uint8_t reserved[5];
    std::uint8_t parameterListLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ModeSelect10Cdb) == 10);
constexpr std::uint8_t kPageFormat = 0x10;

struct SetCdSpeedCdb {
    std::uint8_t operationCode;
    std::uint8_t rotationControl;
    std::uint8_t logicalUnitReadSpeed[2];  // kB/s, FFFFh = maximum
    std::uint8_t logicalUnitWriteSpeed[2];
    std::uint8_t reserved[5];
    std::uint8_t control;
};
static_assert(sizeof(SetCdSpeedCdb) == 12);

struct ReadHeaderCdb {
    std::uint8_t operationCode;
    std::uint8_t msf;  // bit 1
    std::uint8_t logicalBlockAddress[4];
    std::uint8_t reserved;
    std::uint8_t allocationLength[2];
    std::uint8_t control;
};
static_assert(sizeof(ReadHeaderCdb) == 10);

struct Read10Cdb {
    std::uint8_t operationCode;
    std::uint8_t flags;  // DPO, FUA
    std::uint8_t logicalBlockAddress[4];
    std::uint8_t groupNumber;
    std::uint8_t transferLength[2];
    std::uint8_t control;
};
static_assert(sizeof(Read10Cdb) == 10);

struct ReadCdCdb {
    std::uint8_t operationCode;
    std::uint8_t expectedSectorType;  // bits 4-2
    std::uint8_t startingLogicalBlockAddress[4];
    std::uint8_t transferLength[3];
    // Bit 7 sync, bits 6-5 header codes, bit 4 user data, bit 3 EDC/ECC,
    // bits 2-1 error field (C2).
    std::uint8_t mainChannelSelection;
    std::uint8_t subChannelSelection;  // bits 2-0
    std::uint8_t control;
};
static_assert(sizeof(ReadCdCdb) == 12);
// expectedSectorType holds a cd::SectorType in bits 4-2.
constexpr std::uint8_t kExpectedSectorTypeShift = 2;
// Sync, all header codes, user data and EDC/ECC: the whole 2352-byte frame, no C2.
constexpr std::uint8_t kWholeFrame = 0xF8;
// The error field, bits 2-1 of byte 9. 01b: the 294 bytes of C2 error
// pointers after each sector; 10b: the same and a block error byte and a pad byte.
constexpr std::uint8_t kErrorFieldMask = 0x06;
constexpr std::uint8_t kC2ErrorPointers = 0x02;
constexpr std::uint8_t kC2AndBlockErrors = 0x04;
constexpr std::uint32_t kC2PointerBytes = 294;
// Sub-channel selection, bits 2-0 of byte 10. 001b: raw P-W, 96 bytes after
// each sector's main channel (and C2 pointers); 010b: formatted Q, 16 bytes;
// 100b: corrected R-W, 96 bytes.
constexpr std::uint8_t kSubChannelMask = 0x07;
constexpr std::uint8_t kRawSubchannel = 0x01;
constexpr std::uint8_t kFormattedQ = 0x02;
constexpr std::uint8_t kRwSubchannel = 0x04;
constexpr std::uint32_t kRawSubchannelBytes = 96;
constexpr std::uint32_t kFormattedQBytes = 16;

struct ReadTocPmaAtipCdb {
    std::uint8_t operationCode;
    std::uint8_t msf;     // bit 1
    std::uint8_t format;  // bits 3-0
    std::uint8_t reserved[3];
    std::uint8_t trackSessionNumber;
    std::uint8_t allocationLength[2];
    std::uint8_t control;  // bits 7-6: the format field of older drives
};
static_assert(sizeof(ReadTocPmaAtipCdb) == 10);
constexpr std::uint8_t kMsfForm = 0x02;

#pragma pack(pop)

}  // namespace mmc
