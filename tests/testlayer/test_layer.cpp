// The scriptable test layer (see test_layer.h). Built in variants that leave
// out one entry point, for the loader's missing-export paths.
#include "tests/testlayer/test_layer.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "tests/testlayer/script.h"

// Exports each entry point under its unmangled C name with default visibility, so a loader finds
// it by name with dlsym even when the rest of the library is built with hidden symbols.
#define TEST_LAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using testlayer::Answer;
using testlayer::Completion;
using testlayer::Control;

// The one script state for the whole process. Every entry point reads it, and TestLayerControl
// hands tests a pointer to it so they can change answers or read records between calls.
Control control;
char logPath[512];

// A request answered 0 that the layer still holds.
struct Pending {
    aspi::SRB_ExecSCSICmd* block;
    const Answer* answer;
    bool cancelled;
    bool done;
};

std::mutex pendingLock;
std::condition_variable pendingChanged;
std::vector<Pending*> pendingRequests;
std::vector<std::thread> lateThreads;

// Runs once at load, from the Lifetime object. If the environment variable is unset, the reset
// defaults stay in force. If the script is bad, the layer still loads, with whatever LoadScript
// left in control.
void LoadFromEnvironment() {
    testlayer::ResetControl(control);
    const char* script = std::getenv("ORVEX_TEST_LAYER_SCRIPT");
    int badLine = 0;
    if (script != nullptr && !testlayer::LoadScript(script, control, logPath, sizeof logPath, badLine))
        std::fprintf(stderr, "test layer: cannot use script %s (line %d)\n", script, badLine);
}

// An empty path turns logging off. The file is opened in append mode and closed again for each
// request, so every line is on disk before the request is answered. At most 16 CDB bytes are
// printed, even if SRB_CDBLen claims more.
void LogRequest(const aspi::SRB_ExecSCSICmd& srb) {
    if (logPath[0] == '\0') return;
    std::FILE* log = std::fopen(logPath, "a");
    if (log == nullptr) return;
    std::fprintf(log, "exec %d:%d:%d flags=%02X len=%u cdb=", srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun, srb.SRB_Flags,
                 srb.SRB_BufLen);
    for (int i = 0; i < srb.SRB_CDBLen && i < 16; ++i) std::fprintf(log, "%02X", srb.CDBByte[i]);
    std::fprintf(log, "\n");
    std::fclose(log);
}

// Copies the block before Fill or Signal touch it, so a Record shows the request as the caller
// sent it. After kMaxRecords (512) requests, new ones are only logged.
void RecordRequest(const aspi::SRB_ExecSCSICmd& srb) {
    LogRequest(srb);
    if (control.recordCount >= testlayer::kMaxRecords) return;
    testlayer::Record& r = control.records[control.recordCount++];
    r.block = srb;
    std::memset(r.dataOut, 0, sizeof r.dataOut);
    // Only data-out requests keep their buffer. At most kRecordedDataOut (64) bytes are kept, and
    // the rest of dataOut stays zero.
    if ((srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0 && srb.SRB_BufPointer != nullptr) {
        const std::uint32_t n = srb.SRB_BufLen < sizeof r.dataOut ? srb.SRB_BufLen : sizeof r.dataOut;
        std::memcpy(r.dataOut, srb.SRB_BufPointer, n);
    }
}

const testlayer::Device* FindDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    for (int i = 0; i < control.deviceCount; ++i) {
        const testlayer::Device& d = control.devices[i];
        if (d.adapter == adapter && d.target == target && d.lun == lun) return &d;
    }
    return nullptr;
}

// The first usable answer in script order wins. An answer with times 0 is used up and skipped. An
// answer with times -1 is never counted down, so it matches forever. For example, times 2 answers
// two matching requests, then reaches 0 and lets later answers through.
const Answer* ChooseAnswer(const aspi::SRB_ExecSCSICmd& srb) {
    for (int i = 0; i < control.answerCount; ++i) {
        Answer& a = control.answers[i];
        if (a.times == 0) continue;
        if (!a.anyOpcode && a.opcode != srb.CDBByte[0]) continue;
        if (!a.anyAddress && (a.adapter != srb.SRB_HaId || a.target != srb.SRB_Target || a.lun != srb.SRB_Lun))
            continue;
        if (a.times > 0) --a.times;
        return &a;
    }
    return nullptr;
}

// The reply of a device without a scripted INQUIRY answer: its type and text.
Answer InquiryAnswer(const testlayer::Device* device) {
    // A zero-initialised Answer has Completion::Posted, the first enumerator, so this reply is
    // written into the block and signalled at once.
    Answer a{};
    a.status = aspi::SS_COMP;
    if (device == nullptr) {
        a.status = aspi::SS_NO_DEVICE;
        return a;
    }
    mmc::StandardInquiryData reply{};
    reply.peripheral = device->type;
    reply.removable = 0x80;
    reply.version = 0x05;
    reply.responseFormat = 0x32;
    // The standard INQUIRY additional length counts the bytes after byte 4, so it is the reply's
    // size minus 5.
    reply.additionalLength = sizeof reply - 5;
    // One text gives vendor, product and revision, padded with blanks.
    char* identity = reinterpret_cast<char*>(&reply) + offsetof(mmc::StandardInquiryData, vendor);
    // Blanks out everything from the vendor field to the end first. A short text such as "ABC"
    // then leaves the rest of vendor, product and revision as spaces, with no terminating zero.
    std::memset(identity, ' ', sizeof reply - offsetof(mmc::StandardInquiryData, vendor));
    std::memcpy(identity, device->inquiry, std::strlen(device->inquiry));
    static_assert(sizeof reply <= sizeof a.data);
    std::memcpy(a.data, &reply, sizeof reply);
    a.dataLength = sizeof reply;
    return a;
}

void Fill(aspi::SRB_ExecSCSICmd& srb, const Answer& a) {
    // Only blocks that read data (no SRB_DIR_OUT) receive bytes. The copy and the fill are both
    // capped at SRB_BufLen. For example, dataLength 4, fillLength 10 and BufLen 8 copy 4 data
    // bytes, then write fillByte into bytes 4 to 7.
    if (srb.SRB_BufPointer != nullptr && (srb.SRB_Flags & aspi::SRB_DIR_OUT) == 0) {
        std::uint32_t n = a.dataLength < srb.SRB_BufLen ? a.dataLength : srb.SRB_BufLen;
        std::memcpy(srb.SRB_BufPointer, a.data, n);
        const std::uint32_t fillEnd = a.fillLength < srb.SRB_BufLen ? a.fillLength : srb.SRB_BufLen;
        if (fillEnd > n) std::memset(srb.SRB_BufPointer + n, a.fillByte, fillEnd - n);
    }
    // Sense is cut to the smaller of the caller's SRB_SenseLen and the block's SenseArea.
    const std::size_t room = srb.SRB_SenseLen < sizeof srb.SenseArea ? srb.SRB_SenseLen : sizeof srb.SenseArea;
    std::memcpy(srb.SenseArea, a.sense, room);
    srb.SRB_HaStat = a.hostStatus;
    srb.SRB_TargStat = a.targetStatus;
    srb.SRB_Status = a.status;
}

void Signal(const aspi::SRB_ExecSCSICmd& srb) {
    const std::uint64_t one = 1;
    // The block's post-processing field is used as a file descriptor, and completion is announced
    // by writing an 8-byte count of one to it.
    if (write(static_cast<int>(srb.SRB_PostProc), &one, sizeof one) < 0) std::perror("test layer: notice");
}

void CompleteLate(Pending* pending, std::uint32_t delayMilliseconds) {
    std::unique_lock<std::mutex> hold(pendingLock);
    // The predicate ends the wait early once Abort or unload marks the request cancelled, and it
    // also covers a cancel that came before the wait began. The lock is held through Fill and
    // Signal, so a cancel cannot land halfway through a completion.
    pendingChanged.wait_for(hold, std::chrono::milliseconds(delayMilliseconds), [&] { return pending->cancelled; });
    if (!pending->cancelled) {
        Fill(*pending->block, *pending->answer);
        ++control.lateCompletions;
        Signal(*pending->block);
    }
    // Set whether completed or cancelled, so a later Abort of this block finds nothing left to
    // cancel and reports SS_ABORT_FAIL.
    pending->done = true;
}

std::uint32_t HoldRequest(aspi::SRB_ExecSCSICmd& srb, const Answer& answer) {
    // Kept until unload, so the caller's block must outlive the request. A Never answer gets no
    // thread: only Abort or unload marks it, and neither fills nor signals the block.
    auto* pending = new Pending{&srb, &answer, false, false};
    std::lock_guard<std::mutex> hold(pendingLock);
    pendingRequests.push_back(pending);
    if (answer.completion == Completion::Late)
        lateThreads.emplace_back(CompleteLate, pending, answer.delayMilliseconds);
    return aspi::SS_PENDING;
}

std::uint32_t Execute(aspi::SRB_ExecSCSICmd& srb) {
    RecordRequest(srb);
    const Answer* answer = ChooseAnswer(srb);
    // Each thread has its own reply slot, so concurrent INQUIRY requests do not overwrite the
    // reply another thread is about to use.
    static thread_local Answer inquiry;
    // The built-in INQUIRY reply is used only when no scripted answer matched.
    if (answer == nullptr && srb.CDBByte[0] == mmc::INQUIRY) {
        inquiry = InquiryAnswer(FindDevice(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun));
        answer = &inquiry;
    }
    static const Answer kGood = [] {
        Answer a{};
        a.status = aspi::SS_COMP;
        return a;
    }();
    // With no script match, the request succeeds with no data. Since kGood is Posted, the caller
    // still gets SS_PENDING and a signal.
    if (answer == nullptr) answer = &kGood;
    switch (answer->completion) {
    case Completion::Immediate: Fill(srb, *answer); return srb.SRB_Status;
    case Completion::Posted:
        Fill(srb, *answer);
        Signal(srb);
        return aspi::SS_PENDING;
    case Completion::Late:
    case Completion::Never: return HoldRequest(srb, *answer);
    }
    return aspi::SS_PENDING;
}

std::uint32_t QueryDeviceType(aspi::SRB_GDEVBlock& query) {
    ++control.queryCount;
    const testlayer::Device* device = FindDevice(query.SRB_HaId, query.SRB_Target, query.SRB_Lun);
    if (device == nullptr) {
        query.SRB_Status = aspi::SS_NO_DEVICE;
        return query.SRB_Status;
    }
    query.SRB_DeviceType = device->type;
    query.SRB_Rsvd1 = device->letter;
    query.SRB_Status = device->queryStatus;
    return query.SRB_Status;
}

std::uint32_t Abort(aspi::SRB_Abort& abort) {
    // Checked before taking the lock, so a refused abort never touches the pending requests.
    if (control.refuseAborts) {
        ++control.abortsRefused;
        abort.SRB_Status = aspi::SS_INVALID_CMD;
        return abort.SRB_Status;
    }
    std::lock_guard<std::mutex> hold(pendingLock);
    abort.SRB_Status = aspi::SS_ABORT_FAIL;
    // Every unfinished, uncancelled request for the same block is marked cancelled. Success means
    // at least one was found.
    for (Pending* p : pendingRequests) {
        if (p->block != abort.SRB_ToAbort || p->done || p->cancelled) continue;
        p->cancelled = true;
        ++control.abortsHonoured;
        abort.SRB_Status = aspi::SS_COMP;
    }
    // Wakes the late threads so a cancelled one ends its wait now instead of after its delay.
    pendingChanged.notify_all();
    return abort.SRB_Status;
}

// At unload every late answer still waiting is dropped and its thread ended,
// so no code of this layer runs after it is gone.
struct Lifetime {
    // Defined after control, logPath and the locking objects in this file, so those already exist
    // when the script is read.
    Lifetime() { LoadFromEnvironment(); }
    ~Lifetime() {
        {
            // The lock is released before the joins, because each waiting thread needs it to wake
            // up and finish.
            std::lock_guard<std::mutex> hold(pendingLock);
            for (Pending* p : pendingRequests) p->cancelled = true;
            pendingChanged.notify_all();
        }
        for (std::thread& t : lateThreads) t.join();
        for (Pending* p : pendingRequests) delete p;
    }
} lifetime;

// Unused in the variant that leaves out the entry point calling it.
[[maybe_unused]] std::uint32_t Dispatch(void* block) {
    // Every block starts with the common header, so SRB_Cmd is read from it before the block is
    // cast to its full type.
    auto* header = static_cast<aspi::SRB_Header*>(block);
    switch (header->SRB_Cmd) {
    case aspi::SC_GET_DEV_TYPE: return QueryDeviceType(*static_cast<aspi::SRB_GDEVBlock*>(block));
    case aspi::SC_EXEC_SCSI_CMD: return Execute(*static_cast<aspi::SRB_ExecSCSICmd*>(block));
    case aspi::SC_ABORT_SRB: return Abort(*static_cast<aspi::SRB_Abort*>(block));
    default: header->SRB_Status = aspi::SS_INVALID_CMD; return header->SRB_Status;
    }
}

}  // namespace

#ifndef TEST_LAYER_WITHOUT_SUPPORT_INFO
// Returns control.supportInfo, as reset by ResetControl and then set by the script or by tests.
TEST_LAYER_EXPORT std::uint32_t GetASPI32SupportInfo(void) { return control.supportInfo; }
#endif

#ifndef TEST_LAYER_WITHOUT_SEND
TEST_LAYER_EXPORT std::uint32_t SendASPI32Command(void* block) { return Dispatch(block); }
#endif

TEST_LAYER_EXPORT testlayer::Control* TestLayerControl() { return &control; }
