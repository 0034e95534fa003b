#include "scsi/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "aspi/image_entry.h"
#include "aspi/mmc_reply.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/heap.h"
#include "frame/text.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/source_files.h"
#include "scsi/drive_traits.h"
#include "scsi/provisioning.h"
#include "scsi/status_messages.h"

AspiBinding aspiBinding{};
SenseInfo senseInfo{};
unsigned requestWaitMilliseconds = kRequestWaitMilliseconds;
unsigned abandonWaitMilliseconds = kRequestWaitMilliseconds;

namespace {

// The block the layer is given: a copy of the caller's, whose data passes
// through `data` unless it lies in the transfer buffer. Both belong to the
// transport, so a request the layer never lets go of can be left with it.
// 65535 bytes hold the longest allocation length a 16-bit field can ask for.
struct RequestArea {
    aspi::SRB_ExecSCSICmd block;
    std::uint8_t data[65535];
};

std::uint8_t* transferBuffer = nullptr;
RequestArea* requestArea = nullptr;
int completionEvent = -1;
// Set once a request is given up on while the layer still holds it. From
// then on the layer may write into the request area and the transfer buffer
// and signal the event at any time: none of them is freed, closed or used
// again, no command is sent, and the layer stays loaded to the end of the
// process. The pointers above keep all of it reachable.
bool requestAbandoned = false;

constexpr int kAbortCheckMilliseconds = 100;

void ResetCompletionEvent() {
    std::uint64_t count = 0;
    // Non-blocking: one read empties the counter, EAGAIN means it was empty.
    while (read(completionEvent, &count, sizeof count) < 0 && errno == EINTR) {}
}

std::int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A notice that arrived is taken in (read), not only seen: the read is what
// orders the layer's writes to the request block before ours for a thread
// checker, which does not count a poll as such (a layer may complete a
// request on a thread of its own).
bool NoticeTaken(pollfd& notice, int waitMilliseconds) {
    const int ready = poll(&notice, 1, waitMilliseconds);
    if (ready <= 0) return false;
    ResetCompletionEvent();
    return true;
}

// Waits for the completion notice for at most limitMilliseconds. With
// heedAbort an abort request ends the wait early too; the flag is looked at
// every 100 ms, so a request that arrives just before a poll is not missed.
bool WaitForCompletion(unsigned limitMilliseconds, bool heedAbort) {
    const std::int64_t deadline = MonotonicMilliseconds() + limitMilliseconds;
    pollfd notice{completionEvent, POLLIN, 0};
    for (;;) {
        // A notice already there counts even when an abort was requested meanwhile.
        if (heedAbort && abortRequested.load() != 0) return NoticeTaken(notice, 0);
        const std::int64_t left = deadline - MonotonicMilliseconds();
        int wait = left > 0 ? static_cast<int>(left) : 0;
        if (heedAbort && wait > kAbortCheckMilliseconds) wait = kAbortCheckMilliseconds;
        const int ready = poll(&notice, 1, wait);
        if (ready > 0) {
            ResetCompletionEvent();
            return true;
        }
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && left <= wait) return false;
    }
}

// A request the layer still holds after the wait must not outlive its block
// and buffer. The layer is asked to drop it; once that answer is back it no
// longer touches either, and a dropped request reads as one that never
// completed (status 0). Otherwise (the abort refused, or the request done
// meanwhile) the layer keeps them until it signals completion, which is
// waited for once more, for as long again at most, or until an abort
// request. False when the layer still holds the request after that.
bool ReclaimPendingRequest(aspi::SRB_ExecSCSICmd& srb) {
    aspi::SRB_Abort abort{};
    abort.SRB_Cmd = aspi::SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    aspiBinding.sendCommand(&abort);
    if (abort.SRB_Status == aspi::SS_COMP) {
        srb.SRB_Status = aspi::SS_PENDING;
        return true;
    }
    return WaitForCompletion(abandonWaitMilliseconds, true);
}

bool LiesInTransferBuffer(const std::uint8_t* data, std::uint32_t length) {
    // Addresses compared as numbers: the caller's buffer may be any object.
    const auto start = reinterpret_cast<std::uintptr_t>(transferBuffer);
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    return transferBuffer != nullptr && at >= start && length <= kTransferBufferSize &&
           at - start <= kTransferBufferSize - length;
}

// The outcome of a request that was not carried out: status 0 and nothing
// else, as for a request that never completed.
std::uint8_t NotCarriedOut(aspi::SRB_ExecSCSICmd& srb, std::uint8_t status) {
    srb.SRB_Status = status;
    srb.SRB_TargStat = 0;
    return status;
}

std::uint8_t SendAndWait(aspi::SRB_ExecSCSICmd& srb) {
    if (requestAbandoned) return NotCarriedOut(srb, aspi::SS_PENDING);
    RequestArea& area = *requestArea;
    std::uint8_t* callerData = srb.SRB_BufPointer;
    const bool throughArea = callerData != nullptr && !LiesInTransferBuffer(callerData, srb.SRB_BufLen);
    if (throughArea && srb.SRB_BufLen > sizeof area.data) return NotCarriedOut(srb, aspi::SS_BUFFER_TO_BIG);
    area.block = srb;
    if (throughArea) {
        // Bytes the layer does not write keep what the caller had there.
        std::memcpy(area.data, callerData, srb.SRB_BufLen);
        area.block.SRB_BufPointer = area.data;
    }
    ResetCompletionEvent();
    area.block.SRB_PostProc = completionEvent;
    if (aspiBinding.sendCommand(&area.block) == aspi::SS_PENDING &&
        !WaitForCompletion(requestWaitMilliseconds, false) && !ReclaimPendingRequest(area.block)) {
        requestAbandoned = true;
        return NotCarriedOut(srb, aspi::SS_PENDING);
    }
    if (throughArea && (srb.SRB_Flags & aspi::SRB_DIR_OUT) == 0) std::memcpy(callerData, area.data, srb.SRB_BufLen);
    srb = area.block;
    srb.SRB_BufPointer = callerData;
    return srb.SRB_Status;
}

bool FailBinding() {
    UnloadAspiManager();
    return false;
}

// What every request goes through while a layer is bound: the completion
// event, the transfer buffer and the transport's own request area.
bool PrepareRequests() {
    completionEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (completionEvent < 0) {
        FailWithErrno();
        ReportError("Error: Cannot create the event object");
        return FailBinding();
    }
    transferBuffer = static_cast<std::uint8_t*>(AllocBlock(kTransferBufferSize));
    requestArea = static_cast<RequestArea*>(AllocBlock(sizeof(RequestArea)));
    if (transferBuffer == nullptr || requestArea == nullptr) {
        ReportError("Error: Memory allocation failure");
        return FailBinding();
    }
    return true;
}

// The image goes to the layer before its first other call, so the layer
// serves that disc alone and reads nothing of the environment.
bool OpenImageInLayer(const char* imagePath) {
    const auto open =
        reinterpret_cast<OrvexOpenImageFn>(FindLibraryExport(aspiBinding.libraryHandle, "OrvexOpenImage"));
    const auto files =
        reinterpret_cast<OrvexImageFilesFn>(FindLibraryExport(aspiBinding.libraryHandle, "OrvexImageFiles"));
    if (open == nullptr || files == nullptr) {
        ReportError("Error: Cannot load the disc image functions of %s", aspiBinding.libraryName);
        return false;
    }
    char reason[768] = {};
    if (open(imagePath, reason, sizeof reason) == 0) {
        reason[sizeof reason - 1] = '\0';
        // The reason quotes the sheet's own lines and names, which may hold any byte.
        MaskControlBytes(std::span<char>(reason, std::strlen(reason)));
        ConsolePrint("Error: The disc image cannot be used: %s\r\n", reason);
        return false;
    }
    std::vector<ImageFileIdentity> sources(files(nullptr, 0));
    sources.resize(files(sources.data(), static_cast<std::uint32_t>(sources.size())));
    KeepSourceFiles(sources);
    return true;
}

}  // namespace

std::uint8_t* TransferBuffer() { return transferBuffer; }

bool DriveCommandAbandoned() { return requestAbandoned; }

bool LoadAspiManager(bool systemAspi) {
    // The loader's own error dialogs have no counterpart here; the family is
    // the running system's (or the one a test injected).
    aspiBinding.family = RunningOsFamily();
    if (systemAspi) {
        CopyText(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
        CopyText(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "libwnaspi32.so");
        ConsolePrint("Initializing System ASPI Manager...\r\n");
    } else {
        ConsolePrint("Initializing Internal ASPI Manager...\r\n");
        if (!ProvisionAspiFiles()) return false;
        // The checked file itself, never the name, which may point elsewhere by now.
        return BindAspiLayer(TakeProvisionedLayer());
    }
    return BindAspiLayer();
}

bool LoadImageManager(const char* cuePath) {
    aspiBinding.family = RunningOsFamily();
    ConsolePrint("Initializing Internal ASPI Manager...\r\n");
    if (!ProvisionImageLayer()) return false;
    return BindAspiLayer(TakeProvisionedLayer(), cuePath);
}

bool BindAspiLayer(int layerFile, const char* imagePath) {
    aspiBinding.libraryHandle =
        layerFile >= 0 ? LoadLibraryFromDescriptor(layerFile) : LoadLibraryFile(aspiBinding.loadPath);
    if (aspiBinding.libraryHandle == nullptr) {
        ReportError("Error: Loading ASPI Manager (%s) failed", aspiBinding.libraryName);
        return false;
    }
    if (imagePath != nullptr && !OpenImageInLayer(imagePath)) return FailBinding();
    aspiBinding.supportInfo =
        reinterpret_cast<GetASPI32SupportInfoFn>(FindLibraryExport(aspiBinding.libraryHandle, "GetASPI32SupportInfo"));
    if (aspiBinding.supportInfo == nullptr) {
        ReportError("Error: Cannot load GetASPI32SupportInfo ASPI function");
        return FailBinding();
    }
    aspiBinding.sendCommand =
        reinterpret_cast<SendASPI32CommandFn>(FindLibraryExport(aspiBinding.libraryHandle, "SendASPI32Command"));
    if (aspiBinding.sendCommand == nullptr) {
        ReportError("Error: Cannot load SendASPI32Command ASPI function");
        return FailBinding();
    }
    const std::uint32_t support = aspiBinding.supportInfo();
    aspiBinding.adapterCount = static_cast<std::uint8_t>(support);
    const auto status = static_cast<std::uint8_t>(support >> 8);
    if (aspiBinding.adapterCount == 0 || status != aspi::SS_COMP) {
        const unsigned explained = status == aspi::SS_COMP ? aspi::SS_NO_ADAPTERS : status;
        const char* text = AspiStatusMessage(explained, "Failed to initialize ASPI Layer");
        ConsolePrint("Error: %s\r\n", text);
        return FailBinding();
    }
    if (!PrepareRequests()) return false;
    ConsolePrint("ASPI Manager (%s) successfully loaded...\r\n\r\n", aspiBinding.libraryName);
    return true;
}

bool BindCommandFunction(SendASPI32CommandFn sendCommand) {
    aspiBinding.sendCommand = sendCommand;
    return PrepareRequests();
}

void UnloadAspiManager() {
    // The layer may still write into what it holds: everything stays.
    if (requestAbandoned) return;
    if (transferBuffer != nullptr) {
        FreeBlock(transferBuffer);
        transferBuffer = nullptr;
    }
    if (requestArea != nullptr) {
        FreeBlock(requestArea);
        requestArea = nullptr;
    }
    if (completionEvent >= 0) {
        close(completionEvent);
        completionEvent = -1;
    }
    if (aspiBinding.libraryHandle != nullptr) {
        FreeLibraryFile(aspiBinding.libraryHandle);
        aspiBinding.libraryHandle = nullptr;
    }
    aspiBinding.supportInfo = nullptr;
    aspiBinding.sendCommand = nullptr;
    aspiBinding.adapterCount = 0;
}

void RecordSense(const aspi::SRB_ExecSCSICmd& srb) {
    senseInfo.opcode = srb.CDBByte[0];
    senseInfo.shortTransfer = srb.SRB_Status == aspi::SS_ERR && srb.SRB_TargStat != aspi::STATUS_CHKCOND &&
                              srb.SRB_HaStat == aspi::HASTAT_DO_DU;
    if (srb.SRB_Status == aspi::SS_ERR && srb.SRB_TargStat == aspi::STATUS_CHKCOND) {
        // The area holds the first 16 bytes of the fixed-format sense.
        mmc::FixedSenseData sense{};
        static_assert(sizeof srb.SenseArea <= sizeof sense);
        std::memcpy(&sense, srb.SenseArea, sizeof srb.SenseArea);
        senseInfo.senseKey = sense.senseKey & 0x0F;
        senseInfo.asc = sense.asc;
        senseInfo.ascq = sense.ascq;
        if (senseInfo.senseKey == cd::kInvalidOperationCode.key && senseInfo.asc == cd::kInvalidOperationCode.asc)
            NoteCommandRefused(senseInfo.opcode);
    } else {
        senseInfo.senseKey = 0;
    }
    if (senseInfo.shortTransfer) ++driveTraits.shortTransfers;
}

std::uint8_t ExecuteRequest(aspi::SRB_ExecSCSICmd& srb) {
    const std::uint8_t status = SendAndWait(srb);
    RecordSense(srb);
    return status;
}

std::uint8_t ExecuteRequestCheckedFirst(aspi::SRB_ExecSCSICmd& srb) {
    const std::uint8_t status = SendAndWait(srb);
    if (status != aspi::SS_COMP) RecordSense(srb);
    return status;
}
