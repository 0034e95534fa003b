#include "scsi/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "aspi/mmc_reply.h"
#include "frame/console.h"
#include "frame/heap.h"
#include "frame/text.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "scsi/provisioning.h"
#include "scsi/status_messages.h"

AspiBinding aspiBinding{};
SenseInfo senseInfo{};
unsigned requestWaitMilliseconds = kRequestWaitMilliseconds;

namespace {

std::uint8_t* transferBuffer = nullptr;
int completionEvent = -1;

void ResetCompletionEvent() {
    std::uint64_t count = 0;
    // Non-blocking: one read empties the counter, EAGAIN means it was empty.
    while (read(completionEvent, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

std::int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for the completion notice; a negative limit waits for as long as it takes.
bool WaitForCompletion(int limitMilliseconds) {
    const std::int64_t deadline = MonotonicMilliseconds() + limitMilliseconds;
    pollfd notice{completionEvent, POLLIN, 0};
    for (;;) {
        int wait = -1;
        if (limitMilliseconds >= 0) {
            const std::int64_t left = deadline - MonotonicMilliseconds();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = poll(&notice, 1, wait);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// A request the layer still holds after the wait must not outlive its block
// and buffer, which belong to the caller. The layer is asked to drop it; once
// that answer is back it no longer touches either, and a dropped request
// reads as one that never completed (status 0). When the abort fails the
// request had completed meanwhile and its own outcome stands. A layer that
// cannot abort at all keeps the block and buffer until it signals
// completion, so the caller never gets them back early.
void ReclaimPendingRequest(aspi::SRB_ExecSCSICmd& srb) {
    aspi::SRB_Abort abort{};
    abort.SRB_Cmd = aspi::SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    aspiBinding.sendCommand(&abort);
    if (abort.SRB_Status == aspi::SS_COMP) {
        srb.SRB_Status = aspi::SS_PENDING;
        return;
    }
    if (abort.SRB_Status != aspi::SS_ABORT_FAIL) WaitForCompletion(-1);
}

std::uint8_t SendAndWait(aspi::SRB_ExecSCSICmd& srb) {
    ResetCompletionEvent();
    srb.SRB_PostProc = completionEvent;
    if (aspiBinding.sendCommand(&srb) == aspi::SS_PENDING) {
        if (!WaitForCompletion(static_cast<int>(requestWaitMilliseconds))) ReclaimPendingRequest(srb);
    }
    return srb.SRB_Status;
}

bool FailBinding() {
    UnloadAspiManager();
    return false;
}

}  // namespace

std::uint8_t* TransferBuffer() { return transferBuffer; }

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

bool BindAspiLayer(int layerFile) {
    aspiBinding.libraryHandle =
        layerFile >= 0 ? LoadLibraryFromDescriptor(layerFile) : LoadLibraryFile(aspiBinding.loadPath);
    if (aspiBinding.libraryHandle == nullptr) {
        ReportError("Error: Loading ASPI Manager (%s) failed", aspiBinding.libraryName);
        return false;
    }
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
    completionEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (completionEvent < 0) {
        FailWithErrno();
        ReportError("Error: Cannot create the event object");
        return FailBinding();
    }
    transferBuffer = static_cast<std::uint8_t*>(AllocBlock(kTransferBufferSize));
    if (transferBuffer == nullptr) {
        ReportError("Error: Memory allocation failure");
        return FailBinding();
    }
    ConsolePrint("ASPI Manager (%s) successfully loaded...\r\n\r\n", aspiBinding.libraryName);
    return true;
}

void UnloadAspiManager() {
    if (transferBuffer != nullptr) {
        FreeBlock(transferBuffer);
        transferBuffer = nullptr;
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
    if (srb.SRB_Status == aspi::SS_ERR && srb.SRB_TargStat == aspi::STATUS_CHKCOND) {
        // The area holds the first 16 bytes of the fixed-format sense.
        mmc::FixedSenseData sense{};
        static_assert(sizeof srb.SenseArea <= sizeof sense);
        std::memcpy(&sense, srb.SenseArea, sizeof srb.SenseArea);
        senseInfo.senseKey = sense.senseKey & 0x0F;
        senseInfo.asc = sense.asc;
        senseInfo.ascq = sense.ascq;
    } else {
        senseInfo.senseKey = 0;
    }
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
