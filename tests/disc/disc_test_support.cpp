/*
 * Answers the disc commands from a RecordedDrive's prepared replies while a DriveBinding lives,
 * and builds READ TOC replies for tests. The binding keeps the drive in a file-scope pointer,
 * swaps the global discCommands table for the Recorded functions and resets driveTraits. Its
 * destructor restores the table and clears the pointer, so bindings must not overlap. Each command
 * logs a line in commands, while sub-channel reads are only counted. Failures go through Failed,
 * so opcodes marked as refused are noted.
 */
#include "disc_test_support.h"

#include <algorithm>
#include <cstring>

#include "aspi/big_endian.h"
#include "disc/disc_commands.h"
#include "scsi/drive_traits.h"

namespace {

// Non-null only while a DriveBinding lives; the Recorded functions dereference it without
// checking.
RecordedDrive* boundDrive = nullptr;
// Filled by the header, raw and sub-channel reads and handed out by RecordedTransferBuffer.
std::uint8_t transfer[kTransferBufferSize];

std::uint8_t Answer(const std::vector<std::uint8_t>& reply, std::uint8_t status, std::uint8_t* buffer,
                    std::uint16_t length) {
    // On status 1 copies at most length bytes; any other status leaves the buffer untouched.
    if (status == 1) std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), length));
    return status;
}

std::uint8_t RecordedReadToc(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length) {
    RecordedDrive& d = *boundDrive;
    d.commands.push_back("READ TOC " + std::to_string(format) + (msf ? " MSF" : "") + " " + std::to_string(length));
    // Format 0 picks the LBA or MSF reply by msf and format 2 the full TOC; every other format, 5
    // included, gets the CD-TEXT reply.
    if (format == 0)
        return msf ? Answer(d.msfReply, d.msfStatus, buffer, length) : Answer(d.tocReply, d.tocStatus, buffer, length);
    if (format == 2) return Answer(d.fullTocReply, d.fullTocStatus, buffer, length);
    return Answer(d.cdTextReply, d.cdTextStatus, buffer, length);
}

// A failed command of a drive that refuses it, as the transport notes it.
std::uint8_t Failed(std::uint8_t opcode) {
    if (boundDrive->refusedOpcodes.count(opcode) != 0) NoteCommandRefused(opcode);
    return boundDrive->failedReadStatus;
}

std::uint8_t RecordedReadHeader(std::uint32_t lba) {
    boundDrive->commands.push_back("READ HEADER " + std::to_string(lba));
    // The first 8 bytes are cleared before the lookup, so a failed read also leaves zeros.
    std::memset(transfer, 0, 8);
    const auto found = boundDrive->headerModes.find(lba);
    if (found == boundDrive->headerModes.end()) return Failed(0x44);
    transfer[0] = found->second;
    return 1;
}

std::uint8_t RecordedReadCdAnyRaw(std::uint32_t lba, std::uint8_t count) {
    boundDrive->commands.push_back("READ CD " + std::to_string(lba) + " " + std::to_string(count));
    const auto found = boundDrive->rawModes.find(lba);
    if (found == boundDrive->rawModes.end()) return Failed(0xBE);
    // A raw 2352-byte sector of zeros except byte 15, which holds the recorded mode.
    std::memset(transfer, 0, 2352);
    transfer[15] = found->second;
    return 1;
}

std::uint8_t RecordedReadSubchannel(std::uint32_t lba, std::uint8_t count) {
    ++boundDrive->subchannelReads;
    // The read is counted first, so tests see attempts even when no callback is set.
    if (!boundDrive->subchannel) return Failed(0xBE);
    for (std::uint8_t i = 0; i < count; ++i) {
        // Sector i's 96 bytes go at offset 96 * i, and the first status other than 1 ends the
        // read.
        const std::uint8_t status = boundDrive->subchannel(lba + i, transfer + 96 * i);
        if (status != 1) return status;
    }
    return 1;
}

std::uint8_t RecordedReadSectors2048(std::uint32_t lba, std::uint8_t count) {
    boundDrive->commands.push_back("READ(10) " + std::to_string(lba) + " " + std::to_string(count));
    // Only LBAs in userDataReadable succeed, and no data is written for them.
    return boundDrive->userDataReadable.count(lba) != 0 ? 1 : Failed(0x28);
}

const char* RecordedStatusMessage(unsigned status, const char* fallback) {
    return status == 4 ? kRecordedSenseText : fallback;
}

std::uint8_t* RecordedTransferBuffer() { return transfer; }

void PutHeader(std::vector<std::uint8_t>& reply, std::uint8_t first, std::size_t tracks) {
    // One descriptor per track plus the lead-out. E.g. first 1 with 2 tracks gives 3 descriptors,
    // length 2 + 24 = 26 and last track 2.
    const std::size_t descriptors = tracks + 1;
    reply.assign(4 + 8 * descriptors, 0);
    PutBigEndian16(reply.data(), static_cast<std::uint16_t>(2 + 8 * descriptors));
    reply[2] = first;
    reply[3] = static_cast<std::uint8_t>(first + tracks - 1);
}

void PutDescriptor(std::uint8_t* d, std::uint8_t number, bool data) {
    // ADR 1 in the high nibble; 0x04 in the control nibble marks a data track.
    d[1] = static_cast<std::uint8_t>(0x10 | (data ? 0x04 : 0x00));
    d[2] = number;
}

}  // namespace

DriveBinding::DriveBinding(RecordedDrive& drive) : saved_(discCommands) {
    boundDrive = &drive;
    // Traits start from defaults so that earlier tests leave nothing behind.
    driveTraits = DriveTraits{};
    // The order follows the fields of DiscCommands.
    discCommands = {RecordedReadToc,       RecordedReadHeader,     RecordedReadCdAnyRaw,   RecordedReadSubchannel,
                    RecordedStatusMessage, RecordedTransferBuffer, RecordedReadSectors2048};
}

DriveBinding::~DriveBinding() {
    driveTraits = DriveTraits{};
    discCommands = saved_;
    boundDrive = nullptr;
}

std::vector<std::uint8_t> TocReply(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut) {
    std::vector<std::uint8_t> reply;
    PutHeader(reply, first, tracks.size());
    for (std::size_t k = 0; k <= tracks.size(); ++k) {
        std::uint8_t* d = reply.data() + 4 + 8 * k;
        const bool isLeadOut = k == tracks.size();
        // The lead-out descriptor, number 0xAA, follows the tracks and is never marked data.
        PutDescriptor(d, isLeadOut ? 0xAA : static_cast<std::uint8_t>(first + k), !isLeadOut && tracks[k].data);
        PutBigEndian32(d + 4, isLeadOut ? leadOut : tracks[k].lba);
    }
    return reply;
}

std::vector<std::uint8_t> MsfReply(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut) {
    std::vector<std::uint8_t> reply;
    PutHeader(reply, first, tracks.size());
    for (std::size_t k = 0; k <= tracks.size(); ++k) {
        std::uint8_t* d = reply.data() + 4 + 8 * k;
        const bool isLeadOut = k == tracks.size();
        PutDescriptor(d, isLeadOut ? 0xAA : static_cast<std::uint8_t>(first + k), !isLeadOut && tracks[k].data);
        // MSF runs 150 frames ahead of the LBA at 75 frames a second. E.g. LBA 3590 gives 3740:
        // minute 0, second 49, frame 65.
        const std::uint32_t address = (isLeadOut ? leadOut : tracks[k].lba) + 150;
        d[5] = static_cast<std::uint8_t>(address / 4500);
        d[6] = static_cast<std::uint8_t>(address / 75 % 60);
        d[7] = static_cast<std::uint8_t>(address % 75);
    }
    return reply;
}

TocBuffer ConvertedToc(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut) {
    TocBuffer toc{};
    const std::vector<std::uint8_t> reply = TocReply(first, tracks, leadOut);
    // The reply must fit in TocBuffer; startAddress then replaces the big-endian LBA with its
    // host-order value.
    std::memcpy(&toc, reply.data(), reply.size());
    for (std::size_t k = 0; k <= tracks.size(); ++k)
        toc.descriptors[k].startAddress = k < tracks.size() ? tracks[k].lba : leadOut;
    return toc;
}
