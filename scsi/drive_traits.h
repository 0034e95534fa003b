// What the run learns about the drive beyond what it claims: the commands it
// refused, whether the read forms with more than a sector's bytes return
// them where the form puts them, whether its full TOC and CD-TEXT replies
// are what was asked for, and which data tracks' modes had to be assumed.
// One record, filled where each fact is met, for the dump log to print.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kRefusedCommandCapacity = 16;
constexpr std::size_t kAssumedModeCapacity = 99;

// How a read form with C2 pointers or raw sub-channel held up when two
// sectors were read in it before the rip used it.
enum class FormCheck : std::uint8_t {
    NotChecked,  // the rip did not need the form
    Holds,       // every part of the second sector lay where the form puts it
    Misplaced,   // a part did not (a drive that pads or packs what it sends): not used
    Failed,      // the drive refused or failed the read: not used
    Silent,      // the sectors read could not show it (digital silence): not used
};

// How a READ TOC reply of format 2 (full TOC) or 5 (CD-TEXT) held up.
enum class ReplyCheck : std::uint8_t {
    NotAsked,
    Used,       // the reply was what was asked for
    NotUsable,  // it was not (another format's reply, broken descriptors or packs)
    Failed,     // the command failed
};

struct DriveTraits {
    // Opcodes answered "Invalid Command operation code", in the order met.
    std::uint8_t refused[kRefusedCommandCapacity];
    std::uint8_t refusedCount;
    // Bits of page 2Ah byte 5 the page claims whose command was refused,
    // taken as absent from then on.
    std::uint8_t withdrawnCapabilities;
    FormCheck c2Form;            // CD-DA with C2 pointers
    FormCheck subchannelForm;    // whole frames with raw P-W
    FormCheck c2SubchannelForm;  // whole frames, C2 pointers and raw P-W
    ReplyCheck fullToc;
    ReplyCheck cdText;
    std::uint32_t cdTextPacks;     // whole packs the reply held
    std::uint32_t cdTextBadCrc;    // packs whose CRC did not match, dropped with the texts of their type
    bool cdTextCrcUnchecked;       // no pack had a matching CRC: all were kept unchecked
    std::uint32_t shortTransfers;  // reads that moved fewer bytes than they asked for
    // Data tracks whose mode neither READ HEADER nor READ CD could give,
    // taken as Mode 1 because READ(10) reads them.
    std::uint8_t assumedMode1[kAssumedModeCapacity];
    std::uint8_t assumedMode1Count;
};

// The run's record, cleared at start.
extern DriveTraits driveTraits;

// A command the drive refused as unknown; each opcode is kept once.
void NoteCommandRefused(std::uint8_t opcode);
bool CommandRefused(std::uint8_t opcode);
