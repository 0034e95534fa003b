// The internal ASPI layer for real drives: each /dev/srN, reached through SG_IO.
// Requests complete before SendASPI32Command returns, so none is ever left
// pending for an abort to find.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "aspi/abi.h"
#include "aspi/sg/sg_mapping.h"

// C linkage and default visibility keep GetASPI32SupportInfo and SendASPI32Command callable by
// their plain names from outside the library.
#define ASPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Passed as the SG_IO timeout of every command; a command that runs past it comes back with a
// timeout host or driver status, which WriteOutcome leaves as SS_PENDING.
constexpr unsigned kCommandTimeoutMilliseconds = 15000;

// Filled by ListOnce; devices.present decides which addresses answer, and adapterCount bounds
// SRB_HaId for both entry points.
sglayer::DeviceSet devices{};
bool devicesListed = false;
std::uint8_t adapterCount = 1;
// One cached descriptor per device number, -1 meaning not open; zero-filled until ListOnce sets
// every slot.
int openDevices[sglayer::kMaxDevices];

// Both entry points call this first, so the scan of /dev and the reset of the descriptor cache
// happen once, on the first call; a drive that appears later is not seen.
void ListOnce() {
    if (devicesListed) return;
    sglayer::ListDevices("/dev", devices);
    adapterCount = sglayer::AdapterCount(devices);
    for (int& fd : openDevices) fd = -1;
    devicesListed = true;
}

// MODE SELECT needs write access; every other command works with read access.
int DeviceDescriptor(int number) {
    // A failed open stored -1, so a later call tries to open the drive again.
    if (openDevices[number] >= 0) return openDevices[number];
    char path[32];
    std::snprintf(path, sizeof path, "/dev/sr%d", number);
    // O_NONBLOCK: a drive without a disc must still open.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The read-only fallback keeps a drive usable for every command but MODE SELECT when the node
    // refuses write access.
    if (fd < 0) fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    openDevices[number] = fd;
    return fd;
}

// DeviceNumberAt accepts only LUN 0 and targets 0-7, and the number must also have been listed by
// ListDevices.
bool FindDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, int& number) {
    return sglayer::DeviceNumberAt(adapter, target, lun, number) && devices.present[number];
}

// Every listed device is reported as a CD-ROM; SRB_Rsvd1 gets DriveLetterFor's digit, which is 0
// for devices numbered 10 and up.
std::uint32_t QueryDeviceType(aspi::SRB_GDEVBlock& query) {
    int number = 0;
    if (query.SRB_HaId >= adapterCount) {
        query.SRB_Status = aspi::SS_INVALID_HA;
    } else if (!FindDevice(query.SRB_HaId, query.SRB_Target, query.SRB_Lun, number)) {
        query.SRB_Status = aspi::SS_NO_DEVICE;
    } else {
        query.SRB_DeviceType = aspi::DTYPE_CDROM;
        query.SRB_Rsvd1 = sglayer::DriveLetterFor(number);
        query.SRB_Status = aspi::SS_COMP;
    }
    return query.SRB_Status;
}

// A zero length means no data phase whatever the flags say; otherwise only SRB_DIR_OUT sends data,
// and no direction bit at all means a read.
int TransferDirection(const aspi::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_BufLen == 0) return SG_DXFER_NONE;
    return (srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0 ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
}

// Rejects an empty or overlong CDB, both direction bits at once, and a non-zero length with no
// buffer before anything reaches the kernel.
bool WellFormed(const aspi::SRB_ExecSCSICmd& srb) {
    const bool bothDirections = (srb.SRB_Flags & aspi::SRB_DIR_IN) != 0 && (srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0;
    return srb.SRB_CDBLen > 0 && srb.SRB_CDBLen <= sizeof srb.CDBByte && !bothDirections &&
           (srb.SRB_BufLen == 0 || srb.SRB_BufPointer != nullptr);
}

void RunCommand(aspi::SRB_ExecSCSICmd& srb, int fd) {
    std::uint8_t sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = TransferDirection(srb);
    io.cmd_len = srb.SRB_CDBLen;
    io.mx_sb_len = sizeof sense;
    io.dxfer_len = srb.SRB_BufLen;
    io.dxferp = srb.SRB_BufPointer;
    io.cmdp = srb.CDBByte;
    io.sbp = sense;
    io.timeout = kCommandTimeoutMilliseconds;
    int result = 0;
    // Retrying on EINTR keeps a signal that interrupts the ioctl from turning into SS_ERR.
    do {
        result = ioctl(fd, SG_IO, &io);
    } while (result < 0 && errno == EINTR);
    sglayer::SgOutcome outcome{};
    outcome.ioctlFailed = result < 0;
    outcome.scsiStatus = io.status;
    outcome.hostStatus = io.host_status;
    outcome.driverStatus = io.driver_status;
    outcome.sense = sense;
    outcome.senseLength = io.sb_len_wr;
    // For example a READ(10) that comes back with resid 2352 becomes SS_ERR, while an INQUIRY
    // shorter than its allocation length stays SS_COMP.
    outcome.exactLength = io.dxfer_direction == SG_DXFER_FROM_DEV && sglayer::TransfersExactly(srb.CDBByte[0]);
    outcome.residual = io.resid;
    outcome.info = io.info;
    sglayer::WriteOutcome(outcome, srb);
}

void SignalCompletion(const aspi::SRB_ExecSCSICmd& srb) {
    // With SRB_EVENT_NOTIFY, SRB_PostProc is used as a descriptor and an 8-byte count of 1 is
    // written to it, the form an eventfd takes.
    if ((srb.SRB_Flags & aspi::SRB_EVENT_NOTIFY) == 0 || srb.SRB_PostProc < 0) return;
    const std::uint64_t one = 1;
    while (write(static_cast<int>(srb.SRB_PostProc), &one, sizeof one) < 0 && errno == EINTR) {}
}

std::uint32_t Execute(aspi::SRB_ExecSCSICmd& srb) {
    int number = 0;
    if (srb.SRB_HaId >= adapterCount) {
        srb.SRB_Status = aspi::SS_INVALID_HA;
    } else if (!WellFormed(srb)) {
        srb.SRB_Status = aspi::SS_INVALID_SRB;
    } else if (!FindDevice(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun, number) || DeviceDescriptor(number) < 0) {
        srb.SRB_Status = aspi::SS_NO_DEVICE;
    } else {
        RunCommand(srb, DeviceDescriptor(number));
    }
    // Signalled on every path, rejected requests included, so a caller waiting on the descriptor
    // is always woken.
    SignalCompletion(srb);
    return srb.SRB_Status;
}

struct CloseDevicesAtUnload {
    // Until ListOnce runs, openDevices holds zeros, so without this check descriptor 0 would be
    // closed at unload.
    ~CloseDevicesAtUnload() {
        if (!devicesListed) return;
        for (int& fd : openDevices) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
} closeDevicesAtUnload;

}  // namespace

ASPI_EXPORT std::uint32_t GetASPI32SupportInfo(void) {
    ListOnce();
    // Adapter count in the low byte, SS_COMP in the next; devices sr0 and sr9 give 2 adapters and
    // so 0x0102.
    return (static_cast<std::uint32_t>(aspi::SS_COMP) << 8) | adapterCount;
}

ASPI_EXPORT std::uint32_t SendASPI32Command(void* block) {
    ListOnce();
    auto* header = static_cast<aspi::SRB_Header*>(block);
    // Every request block starts with SRB_Header, so its command code chooses which full block
    // type the pointer is read as.
    switch (header->SRB_Cmd) {
    case aspi::SC_GET_DEV_TYPE: return QueryDeviceType(*static_cast<aspi::SRB_GDEVBlock*>(block));
    case aspi::SC_EXEC_SCSI_CMD: return Execute(*static_cast<aspi::SRB_ExecSCSICmd*>(block));
    case aspi::SC_ABORT_SRB:
        // Nothing is ever pending here: the request named is already complete.
        header->SRB_Status = aspi::SS_ABORT_FAIL;
        return header->SRB_Status;
    default: header->SRB_Status = aspi::SS_INVALID_CMD; return header->SRB_Status;
    }
}
