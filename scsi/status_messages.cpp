/*
 * Turns an ASPI status into text for the user. For SS_ERR it reads the sense key, ASC and ASCQ
 * recorded in senseInfo and looks them up in the per-key tables through kSenseKeys. When the drive
 * reported an invalid operation code, it wraps that text in a refusal that names the command.
 * Reporting a sense key or a short transfer clears it in senseInfo, so a later call for the same
 * failure gets the caller's fallback. Any other status is matched in the fixed status table, and a
 * status found nowhere also gives the fallback.
 */
#include "scsi/status_messages.h"

#include <array>
#include <cstdint>
#include <span>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "frame/format.h"
#include "scsi/transport.h"

namespace {

// Given for SS_ERR with no sense key when senseInfo marks a short transfer; the mark is cleared as
// it is reported.
constexpr const char* kShortTransferText = "The drive sent fewer bytes than the command asked for";

// One fixed message for one ASPI status code.
struct StatusText {
    std::uint8_t status;
    const char* text;
};

// Searched in order for an equal status. SS_COMP has no row, so it gives the fallback.
constexpr StatusText kAspiStatusTexts[] = {
    {aspi::SS_INVALID_CMD, "An invalid Command Descriptor Block was passed"},
    {aspi::SS_INVALID_HA, "An invalid host adapter ID was specified"},
    {aspi::SS_NO_DEVICE, "ATAPI/SCSI device not installed/detected"},
    {aspi::SS_INVALID_SRB, "One or more parameters in the CDB were set incorrectly"},
    {aspi::SS_BUFFER_ALIGN, "CDB buffers require specific aligning"},
    {aspi::SS_ILLEGAL_MODE, "ASPI32 cannot be run under the Windows 3.1x Win32 subsystem"},
    {aspi::SS_NO_ASPI, "Could not find the ASPI manager"},
    {aspi::SS_FAILED_INIT, "A general internal failure has occurred within ASPI"},
    {aspi::SS_ASPI_IS_BUSY, "Insufficient resources available at present to execute command"},
    {aspi::SS_BUFFER_TO_BIG, "Buffer size too big to handle"},
    {aspi::SS_MISMATCHED_COMPONENTS, "The DLL and VXD components of ASPI don't version check"},
    {aspi::SS_NO_ADAPTERS, "There are no host adapters to manage"},
    {aspi::SS_INSUFFICIENT_RESOURCES, "Couldn't allocate sufficient resources for initialization"},
    {aspi::SS_ASPI_IS_SHUTDOWN, "Call came to ASPI after being shutdown"},
    {aspi::SS_BAD_INSTALL, "The ASPI DLL or other components are incorrectly installed"},
};

// Lies outside 0-255, so it never equals a real ASCQ; the ascq field is an int so it can hold this
// value.
constexpr int kAnyAscq = -1;

// One ASC/ASCQ pair and its text within a sense key's table.
struct SenseText {
    std::uint8_t asc;
    int ascq;  // kAnyAscq matches every ASCQ
    const char* text;
};

// Sense key 1 has no default text, so an unmatched pair gives the caller's fallback.
constexpr SenseText kRecoveredError[] = {
    {0x17, 0x00, "Recovered data with no error correction applied"},
    {0x17, 0x01, "Recovered data with retries"},
    {0x17, 0x02, "Recovered data with positive head offset"},
    {0x17, 0x03, "Recovered data with negative head offset"},
    {0x17, 0x04, "Recovered data with retries and/or CIRC applied"},
    {0x17, 0x05, "Recovered data using previous sector id"},
    {0x18, 0x00, "Recovered data with error correction applied"},
    {0x18, 0x01, "Recovered data with error corr. & retries applied"},
    {0x18, 0x02, "Recovered data - data auto-reallocated"},
    {0x18, 0x03, "Recovered data with CIRC"},
    {0x18, 0x04, "Recovered data with Layered-Error Correction (L-EC)"},
};

// Sense key 2; its default repeats the 04h/00h text.
constexpr SenseText kNotReady[] = {
    {0x04, 0x00, "Device not ready, cause not reportable"},
    {0x04, 0x01, "Device is in the process of becoming ready"},
    {0x04, 0x02, "Device not ready, initializing cmd. required"},
    {0x04, 0x03, "Device not ready, manual intervention required"},
    {0x04, 0x07, "Device not ready, operation in progress"},
    {0x04, 0x08, "Device not ready, long write in progress"},
    {0x30, 0x00, "Incompatible medium installed"},
    {0x30, 0x01, "Cannot read medium - unknown format"},
    {0x30, 0x02, "Cannot read medium - incompatible format"},
    {0x30, 0x07, "Cleaning failure"},
    {0x3A, 0x00, "Medium not present"},
    {0x3A, 0x01, "Medium not present - tray closed"},
    {0x3A, 0x02, "Medium not present - tray open"},
    {0x3E, 0x00, "Device has not self-configured yet"},
};

// Sense key 3.
constexpr SenseText kMediumError[] = {
    {0x02, 0x00, "No seek complete (Unreadable sector: unburned/gap/bad disc or lens)"},
    {0x06, 0x00, "No reference position found"},
    {0x11, 0x00, "Unrecovered read error"},
    {0x11, 0x01, "Read retries exhausted"},
    {0x11, 0x05, "Layered-Error Correction uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x11, 0x0F, "Error reading UPC/EAN number"},
    {0x11, 0x10, "Error reading ISRC number"},
    {0x15, 0x00, "Random positioning error"},
    {0x15, 0x01, "Mechanical positioning error"},
    {0x15, 0x02, "Positioning error detected by read of medium"},
    {0x31, 0x00, "Medium format corrupted"},
    {0x57, 0x00, "Unable to recover table-of-contents"},
    {0x73, 0x00, "CD control error"},
};

// Sense key 4.
constexpr SenseText kHardwareError[] = {
    {0x05, 0x00, "Device does not respond to selection"},
    {0x08, 0x00, "Device communication failure"},
    {0x08, 0x01, "Device communication time-out"},
    {0x08, 0x02, "Device communication parity error"},
    {0x09, 0x00, "Track following error"},
    {0x09, 0x01, "Tracking servo failure"},
    {0x09, 0x02, "Focus servo failure"},
    {0x09, 0x03, "Spindle servo failure"},
    {0x09, 0x04, "Head select fault"},
    {0x1B, 0x00, "Synchronous data transfer error"},
    {0x3E, 0x01, "Device failure"},
    {0x3E, 0x02, "Timeout on Device"},
    {0x44, 0x00, "Internal device failure"},
    {0x46, 0x00, "Unsuccessful soft reset"},
    {0x47, 0x00, "SCSI parity error"},
    {0x4A, 0x00, "Command phase error"},
    {0x4B, 0x00, "Data phase error"},
    {0x4C, 0x00, "Device failed self-configuration"},
    {0x65, 0x00, "Voltage fault"},
};

// Sense key 5.
constexpr SenseText kIllegalRequest[] = {
    {0x07, 0x00, "Multiple peripheral devices selected"},
    {0x1A, 0x00, "Parameter list length error"},
    {0x20, 0x00, "Invalid Command operation code"},
    {0x21, 0x00, "Logical block address out of range"},
    {0x24, 0x00, "Invalid field in Command Descriptor Block"},
    {0x25, 0x00, "Device not supported"},
    {0x26, 0x00, "Invalid field in parameter list"},
    {0x26, 0x01, "Parameter not supported"},
    {0x26, 0x02, "Parameter value invalid"},
    {0x3D, 0x00, "Invalid bits in identify message"},
    {0x43, 0x00, "Message error"},
    {0x63, 0x00, "End of user area encountered on this track"},
    {0x64, 0x00, "Illegal mode for this track"},
};

// Sense key 6.
constexpr SenseText kUnitAttention[] = {
    {0x0A, 0x00, "Error log overflow"},
    {0x28, 0x00, "Not ready to ready change, medium may have changed"},
    {0x29, 0x00, "Power on, reset, or bus device reset occurred"},
    {0x29, 0x01, "Power on occurred"},
    {0x29, 0x02, "SCSI bus reset occurred"},
    {0x29, 0x03, "Bus device reset function occurred"},
    {0x29, 0x04, "Device internal reset"},
    {0x2A, 0x00, "Parameters changed"},
    {0x2A, 0x01, "Mode parameters changed"},
    {0x2A, 0x02, "Log parameters changed"},
    {0x2F, 0x00, "Commands cleared by another initiator"},
    {0x3F, 0x00, "Device operating conditions have changed"},
    {0x3F, 0x01, "Microcode has been changed"},
    {0x3F, 0x02, "Changed operating definition"},
    {0x3F, 0x03, "Inquiry data has changed"},
    {0x5A, 0x00, "Operator request or state change input"},
    {0x5A, 0x01, "Operator medium removal request"},
    {0x5B, 0x00, "Log exception"},
    {0x5B, 0x01, "Threshold condition met"},
    {0x5B, 0x02, "Log counter at maximum"},
    {0x5B, 0x03, "Log list codes exhausted"},
    {0x5D, 0x00, "Failure prediction threshold exceeded"},
    {0x5D, 0xFF, "Failure prediction threshold exceeded (false)"},
    {0x5E, 0x00, "Low power condition on"},
    {0x5E, 0x01, "Idle condition activated by timer"},
    {0x5E, 0x02, "Standby condition activated by timer"},
    {0x5E, 0x03, "Idle condition activated by command"},
    {0x5E, 0x04, "Standby condition activated by command"},
};

// Sense key Bh; the 4Dh row matches every ASCQ.
constexpr SenseText kAbortedCommand[] = {
    {0x00, 0x06, "I/O process terminated"},
    {0x45, 0x00, "Select or reselect failure"},
    {0x48, 0x00, "Host detected error message received"},
    {0x49, 0x00, "Invalid message error"},
    {0x4D, kAnyAscq, "Tagged overlapped commands"},
    {0x4E, 0x00, "Overlapped commands attempted"},
};

// A sense key's rows, plus the text for a pair not among them.
struct SenseKeyTable {
    std::span<const SenseText> rows;
    const char* defaultText;  // nullptr: the caller's fallback
};

// By sense key; a key without rows and without a default gives the fallback.
constexpr std::array<SenseKeyTable, 16> kSenseKeys = {{
    {{}, nullptr},
    {kRecoveredError, nullptr},
    {kNotReady, "Device not ready, cause not reportable"},
    {kMediumError, "Unknown medium error"},
    {kHardwareError, "Unknown hardware failure"},
    {kIllegalRequest, "Illegal request"},
    {kUnitAttention, "An issue with the device requires your attention"},
    {{}, nullptr},
    {{}, nullptr},
    {{}, nullptr},
    {{}, nullptr},
    {kAbortedCommand, "Command aborted for unknown reason - it may be retried"},
    {{}, nullptr},
    {{}, nullptr},
    {{}, nullptr},
    {{}, nullptr},
}};

// The key is masked to its low four bits, so every value indexes one of the 16 entries. Rows are
// scanned in order, and the first whose ASC matches and whose ASCQ matches or is kAnyAscq wins.
// Example: key 3 with 11h/06h gives the CIRC text, and 11h/07h has no row so it gives Unknown
// medium error. Key 7 has neither rows nor a default, so it gives the fallback.
const char* SenseMessage(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, const char* fallback) {
    const SenseKeyTable& table = kSenseKeys[key & 0x0F];
    for (const SenseText& row : table.rows)
        if (row.asc == asc && (row.ascq == kAnyAscq || row.ascq == ascq)) return row.text;
    return table.defaultText != nullptr ? table.defaultText : fallback;
}

// A command the drive does not know is named, so the message says which of
// the program's commands this drive lacks.
const char* RefusalMessage(std::uint8_t opcode, const char* senseText) {
    // One buffer per thread: the text stays valid until the same thread builds its next refusal,
    // and threads do not overwrite each other's.
    static thread_local char text[128];
    // An opcode without a name is shown as plain Command.
    const char* name = mmc::CommandName(opcode);
    // The opcode appears as two upper-case hex digits with an h, so 5Ah shows as (5Ah), followed
    // by refused: and the looked-up sense text.
    FormatInto(std::span<char>(text), "%s (%02Xh) refused: %s", name != nullptr ? name : "Command", opcode, senseText);
    return text;
}

}  // namespace

// Returns constant text, the caller's fallback, or the per-thread refusal buffer; that buffer is
// rewritten by the next refusal on the same thread.
const char* AspiStatusMessage(unsigned status, const char* fallback) {
    if (status == aspi::SS_ERR) {
        // A sense key of 0 means none is recorded for this failure, either because none was set or
        // because it was already reported.
        if (senseInfo.senseKey == 0) {
            // With neither sense data nor a short transfer, there is nothing more specific than
            // the fallback.
            if (!senseInfo.shortTransfer) return fallback;
            senseInfo.shortTransfer = false;
            return kShortTransferText;
        }
        const std::uint8_t key = senseInfo.senseKey;
        senseInfo.senseKey = 0;  // the same failure asked about again gives the fallback
        const char* text = SenseMessage(key, senseInfo.asc, senseInfo.ascq, fallback);
        // Only the key and ASC are compared, so any ASCQ with them counts as an unknown opcode;
        // the opcode saved in senseInfo names the command.
        if (key == cd::kInvalidOperationCode.key && senseInfo.asc == cd::kInvalidOperationCode.asc)
            return RefusalMessage(senseInfo.opcode, text);
        return text;
    }
    // Other statuses, SS_COMP included, are matched against the fixed table; this path neither
    // reads nor clears senseInfo.
    for (const StatusText& row : kAspiStatusTexts)
        if (row.status == status) return row.text;
    return fallback;
}
