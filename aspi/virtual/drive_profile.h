// What makes one virtual drive differ from another: identification,
// capabilities, speeds, the error recovery page, and the faults it shows.
// Read from an optional text file beside the cue sheet (README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aspi/cd.h"

namespace vdrive {

using cd::SenseCode;

// One answer of the TEST UNIT READY sequence, given `repeat` times; a sense
// key of 0 means ready. The last step repeats for ever.
struct ReadyStep {
    SenseCode sense;
    std::uint32_t repeat = 1;
};

struct ReadErrorRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    SenseCode sense;
    std::uint32_t times = 0;  // 0: every read fails; else only the first `times` reads that touch it
};

// Sectors a READ CD returns with some bytes changed and their C2 error
// pointers set, as a drive returns a sector its error correction gave up on.
struct C2ErrorRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    std::uint32_t times = 0;            // 0: every read; else only the first `times` reads that touch it
};

// Sectors that take long to read: a scratch the drive labours over.
struct SlowRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    std::uint32_t delayMs = 0;
};

// Sectors whose Q sub-channel is served with a CRC that does not match.
struct QCrcErrorRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    std::uint32_t times = 0;            // 0: always; else only the first `times` Q blocks served in the range
};

// Reads a drive ends early while calling them good: the transfer stops
// before the first of these sectors it reaches. Without zeroFill the rest
// is not sent (a host driver would report the residual); with it the rest
// arrives as zeros and nothing tells (a drive that pads what it lacks).
struct TransferFaultRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    std::uint32_t times = 0;            // 0: every read; else only the first `times` reads that touch it
    bool zeroFill = false;
};

// Data sectors READ CD returns with a byte of their user data changed, so
// their EDC no longer matches, and no error: a drive that passes on what it
// could not correct.
struct EdcErrorRule {
    std::uint32_t first = 0, last = 0;  // LBA range, inclusive
    std::uint32_t times = 0;            // 0: every read; else only the first `times` READ CDs that touch it
};

// Packs of the CD-TEXT reply, counted from 0, served with a CRC that does not match.
struct PackRange {
    std::uint32_t first = 0, last = 0;
};

constexpr std::uint32_t kNever = UINT32_MAX;
// The largest read offset a profile takes, in samples either way.
constexpr std::uint32_t kMaxReadOffset = 2940;

struct TimingRule {
    std::uint8_t opcode = 0;
    std::uint32_t delayMs = 0;  // kNever: the command never completes
    std::uint32_t times = 0;    // 0: every time; else only the first `times` commands
};

// Present: packs as built, a CRC in each; None: no packs; Unsupported:
// 5/24/00; NoCrc: packs with zeros where the CRC goes, as drives that send
// none; Cut: the reply ends in the middle of a pack.
enum class CdTextSupport : std::uint8_t { Present, None, Unsupported, NoCrc, Cut };

// How long reads take: at once, or as long as a constant angular velocity
// drive needs (read_timing.h).
enum class ReadTiming : std::uint8_t { None, Cav };

struct DriveProfile {
    std::string vendor = "ORVEX";
    std::string product = "VIRTUAL CD-ROM";
    std::string revision = "1.00";
    std::uint8_t capabilities = 0x07;  // page 2Ah byte 5: CD-DA commands, accurate stream, R-W
    std::vector<std::uint16_t> speeds = {48, 40, 32, 24, 16, 8, 4};  // in x, any order
    std::uint16_t speed = 0;                                         // current speed in x at start; 0 is the fastest
    std::uint8_t retryCount = 9;
    bool retrySelectable = true;
    bool blockDescriptor = false;
    std::vector<ReadyStep> ready;  // empty: ready at once
    std::vector<ReadErrorRule> readErrors;
    std::vector<C2ErrorRule> c2Errors;
    std::vector<SlowRule> slow;
    bool c2Pointers = false;    // page 2Ah byte 5 bit 4: C2 error pointers are supported
    std::int32_t cacheKb = -1;  // the read cache in KB; -1: none kept, 2048 KB reported
    std::vector<QCrcErrorRule> qCrcErrors;
    bool readHeader = true;
    bool cdMedium = true;
    CdTextSupport cdText = CdTextSupport::Present;
    std::vector<TimingRule> timing;
    ReadTiming readTiming = ReadTiming::None;
    std::uint32_t drives = 1;
    // In samples, as the drive offset lists give it: CD-DA reads of sample p
    // return the disc's sample p - readOffset.
    std::int32_t readOffset = 0;
    std::vector<TransferFaultRule> transferFaults;  // short-read and zero-fill
    std::vector<EdcErrorRule> edcErrors;
    std::vector<std::uint8_t> refused;  // opcodes answered 5/20/00
    // READ TOC takes its format from the top bits of byte 9 alone, as older
    // ATAPI drives do: a format asked for in byte 2 gets the plain TOC.
    bool tocFormatInByte9 = false;
    std::vector<PackRange> cdTextCrcErrors;
    // READ CD of the main channel with C2 pointers or sub-channel sends the
    // frames alone, back to back, and zeros for the rest of the transfer,
    // with no error (as QEMU's ATAPI drive does).
    bool zeroFilledExtras = false;
};

// Parses profile text; false with "line N: reason" in `error`.
bool ParseDriveProfile(const std::string& text, DriveProfile& profile, std::string& error);

// Reads the profile file at `path` (a regular file of at most 1 MiB). When
// there is no file, the profile is the default one; a file that cannot be
// read or parsed gives false with the reason in `error`.
bool LoadDriveProfile(const std::string& path, DriveProfile& profile, std::string& error);

// The profile file of a cue sheet: its path with ".cue" replaced by ".drive".
std::string ProfilePathFor(const std::string& cuePath);

}  // namespace vdrive
