/*
 * Records each opcode the drive refused once in driveTraits. Once the list is full, newly refused
 * opcodes are dropped.
 */
#include "scsi/drive_traits.h"

DriveTraits driveTraits{};

void NoteCommandRefused(std::uint8_t opcode) {
    if (CommandRefused(opcode) || driveTraits.refusedCount >= kRefusedCommandCapacity) return;
    driveTraits.refused[driveTraits.refusedCount++] = opcode;
}

bool CommandRefused(std::uint8_t opcode) {
    for (std::uint8_t i = 0; i < driveTraits.refusedCount; ++i)
        if (driveTraits.refused[i] == opcode) return true;
    return false;
}
