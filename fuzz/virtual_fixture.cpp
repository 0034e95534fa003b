/*
 * Builds the shared fixture for the virtual-drive fuzz targets. TrackFileFolder writes three small
 * track files into a scratch folder on its first call and returns the same path on later calls.
 * ExerciseDrive sets up a drive over a disc and profile and pushes a fixed run of commands through
 * it. Every command goes through Send, which gives the drive a heap buffer of exactly the length
 * named and requires that the command completes or fails. Reads adds three reads at one address,
 * and `variant` picks their flags, subchannel and sector type.
 */
#include "fuzz/virtual_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "aspi/big_endian.h"
#include "aspi/virtual/drive.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace fuzz {
namespace {

// Empty until TrackFileFolder has written the track files; it is set once and then only read.
std::string folder;

void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    Require(testsupport::WriteFileBytes(folder + "/" + name, bytes), "fixture file written");
}

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // Deterministic: the same size and seed always give the same bytes, so the track files are
    // identical on every run. The unsigned arithmetic wraps modulo 2^32, and each byte is bits 16
    // to 23 of the stepped state.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return bytes;
}

struct Command {
    std::vector<std::uint8_t> cdb;
    std::size_t length;
    bool out;
};

void Send(vdrive::VirtualDrive& drive, const Command& c, const std::vector<std::uint8_t>& outData = {}) {
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = c.out ? aspi::SRB_DIR_OUT : aspi::SRB_DIR_IN;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = std::uint8_t(c.cdb.size());
    std::memcpy(srb.CDBByte, c.cdb.data(), c.cdb.size());
    // A heap block of exactly the length named, so any write past it is caught.
    std::uint8_t* buffer = c.length ? static_cast<std::uint8_t*>(std::malloc(c.length)) : nullptr;
    // Bytes the command leaves unwritten hold 0xEE rather than whatever the heap held; at most
    // c.length bytes of outData are copied in after that.
    if (buffer) std::memset(buffer, 0xEE, c.length);
    if (buffer && !outData.empty()) std::memcpy(buffer, outData.data(), std::min(outData.size(), c.length));
    srb.SRB_BufPointer = buffer;
    srb.SRB_BufLen = std::uint32_t(c.length);
    vdrive::ExecuteCommand(drive, srb);
    // Any other status, for example one left pending, stops the run.
    Require(srb.SRB_Status == aspi::SS_COMP || srb.SRB_Status == aspi::SS_ERR, "a command completes or fails");
    std::free(buffer);
}

// Lets a Command's CDB be written inline as a braced byte list.
std::vector<std::uint8_t> Cdb(std::initializer_list<std::uint8_t> bytes) { return bytes; }

// Byte of v at the given bit shift, e.g. B(0x00012345, 8) is 0x23.
std::uint8_t B(std::uint32_t v, int shift) { return std::uint8_t(v >> shift); }

void Reads(vdrive::VirtualDrive& drive, std::uint32_t lba, unsigned variant) {
    static const std::uint8_t kFlags[] = {0xF8, 0x10, 0x58, 0xB8, 0xFA, 0x78};
    static const std::uint8_t kSub[] = {0x00, 0x01, 0x02, 0x04};
    // Variants 0 to 143 reach each flags, subchannel and type combination once; variant 31 gives
    // flags 0x10, sub 0x01 and type 1<<2 = 4.
    std::uint8_t flags = kFlags[variant % 6];
    std::uint8_t sub = kSub[(variant / 6) % 4];
    std::uint8_t type = std::uint8_t(((variant / 24) % 6) << 2);
    // READ CD asks for 2 sectors (CDB byte 8), so the buffer holds two frames of 2744 bytes, 5488
    // in all.
    std::size_t frame = 2352 + 296 + 96;
    Send(drive,
         {Cdb({0xBE, type, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, 0, 2, flags, sub, 0}), 2 * frame, false});
    Send(drive, {Cdb({0x28, 0, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, 0, 1, 0}), 2048, false});
    // Bit 1 of variant sets CDB byte 1, and the allocation is 8 bytes.
    Send(drive,
         {Cdb({0x44, std::uint8_t(variant & 2), B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, 0, 8, 0}), 8, false});
}

}  // namespace

const std::string& TrackFileFolder() {
    if (!folder.empty()) return folder;
    // Static, so the folder lives until exit; later calls return at the check above.
    static const testsupport::ScratchDir scratch;  // removed at exit
    folder = scratch.path();
    WriteFile("a.bin", Bytes(6 * 2352, 1));
    WriteFile("b.iso", Bytes(6 * 2048, 2));
    static const std::vector<std::uint8_t> kList = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    WriteFile("c.wav", testsupport::WavFile(Bytes(6 * 2352, 3), kList));
    return folder;
}

void ExerciseDrive(const vdrive::DiscImage* disc, const vdrive::DriveProfile& profile, unsigned variant) {
    vdrive::VirtualDrive drive;
    vdrive::InitDrive(drive, disc, &profile);
    Send(drive, {Cdb({0x00, 0, 0, 0, 0, 0}), 0, false});
    Send(drive, {Cdb({0x1B, 0, 0, 0, 0x01, 0}), 0, false});
    Send(drive, {Cdb({0x12, 0, 0, 0, 36, 0}), 36, false});
    for (std::uint8_t page : {0x01, 0x2A, 0x3F, 0x41, 0x6A, 0xBF})
        Send(drive, {Cdb({0x5A, std::uint8_t(variant & 8), page, 0, 0, 0, 0, 0, 255, 0}), 255, false});
    // 20 bytes: an 8-byte header whose length field is 18, then page 01h with length 0Ah and
    // variant's low byte as its fourth byte.
    Send(drive, {Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}), 20, true},
         {0, 18, 0, 0, 0, 0, 0, 0, 0x01, 0x0A, 0, std::uint8_t(variant), 0, 0, 0, 0, 0, 0, 0, 0});
    for (std::uint16_t kbs : {0xFFFF, 706, 0, 7056})
        Send(drive, {Cdb({0xBB, 0, B(kbs, 8), B(kbs, 0), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 0, false});
    for (std::uint8_t format : {0, 1, 2, 5}) {
        for (std::uint8_t msf : {0x00, 0x02}) {
            // Every format is asked for in both forms, once with allocation 0xFFFF, then with 12
            // bytes and variant's low byte as the starting track.
            Send(drive, {Cdb({0x43, msf, format, 0, 0, 0, 0, 0xFF, 0xFF, 0}), 0xFFFF, false});
            Send(drive, {Cdb({0x43, msf, format, 0, 0, 0, std::uint8_t(variant), 0, 12, 0}), 12, false});
        }
    }
    // Without a disc only the commands above run.
    if (disc == nullptr) return;
    for (const vdrive::DiscTrack& t : disc->tracks) {
        // Adding 1 to 3 to variant gives neighbouring reads different field selections.
        Reads(drive, t.firstSector, variant);
        Reads(drive, t.start, variant + 1);
    }
    for (const vdrive::DiscSession& s : disc->sessions) {
        Reads(drive, s.leadout - 1, variant + 2);
        Reads(drive, s.leadout, variant + 3);
    }
}

}  // namespace fuzz
