/*
 * Loads the built layer library for one test, sets the disc env before it, and reaches the layer
 * only through two symbols looked up at load time. Fill builds an execute block whose completion
 * notice is the eventfd made in the constructor. Exec sends that block and, when the answer is
 * pending, waits on the eventfd with WaitEvent or takes the block back with Abort. The destructor
 * closes the eventfd and drops the library. Pattern and WaveAround build deterministic disc
 * contents for the cue sheets.
 */
#include "tests/virtual/layer_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vtest {

// An AddressSanitizer build never unloads a library, so there the layer
// reads its env once per process: ctest runs every test in a process of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnloads = false;
#else
constexpr bool kUnloads = true;
#endif

Layer::Layer(const std::string& discs) {
    // RTLD_NOLOAD only reports a library that is already mapped, but it still adds a reference, so
    // the handle is closed again at once.
    if (void* stale = dlopen(VIRTUAL_LAYER_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(stale);
        ADD_FAILURE() << "the layer is still loaded from an earlier test; run one test per process (as ctest does)";
    }
    // Set before dlopen so that the fresh copy of the layer sees this test's discs at its first
    // call.
    setenv("ORVEX_VIRTUAL_DISC", discs.c_str(), 1);
    handle_ = dlopen(VIRTUAL_LAYER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << dlerror();
    if (!handle_) return;
    support_ = reinterpret_cast<std::uint32_t (*)()>(dlsym(handle_, "GetASPI32SupportInfo"));
    send_ = reinterpret_cast<std::uint32_t (*)(void*)>(dlsym(handle_, "SendASPI32Command"));
    EXPECT_NE(support_, nullptr);
    EXPECT_NE(send_, nullptr);
    // If eventfd fails, event_ stays negative, and the destructor then skips the close.
    event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Layer::~Layer() {
    if (event_ >= 0) close(event_);
    if (!handle_) return;
    dlclose(handle_);
    // With kUnloads, a second NOLOAD probe after the close must find nothing, so a reference held
    // elsewhere shows up as a failure.
    if (kUnloads) {
        EXPECT_EQ(dlopen(VIRTUAL_LAYER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the layer stayed loaded";
    }
}

std::uint32_t Layer::SupportInfo() { return support_(); }
std::uint32_t Layer::Send(void* srb) { return send_(srb); }

void Layer::Fill(aspi::SRB_ExecSCSICmd& srb, std::initializer_list<std::uint8_t> cdb, std::uint8_t* buffer,
                 std::uint32_t length, int index) {
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    // Eight targets per adapter: index 9 gives adapter 1, target 1.
    srb.SRB_HaId = std::uint8_t(index / 8);
    // These are the default flags; Exec overwrites them with its own flags argument after Fill.
    srb.SRB_Flags = aspi::SRB_DIR_IN | aspi::SRB_EVENT_NOTIFY;
    srb.SRB_Target = std::uint8_t(index % 8);
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = buffer;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = std::uint8_t(cdb.size());
    // The layer signals completion through this eventfd, which WaitEvent polls.
    srb.SRB_PostProc = event_;
    // The list must fit in CDBByte, because the copy is not bounded.
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
}

bool Layer::WaitEvent(int ms) {
    pollfd p{event_, POLLIN, 0};
    // A timeout or a poll error both give false.
    if (poll(&p, 1, ms) != 1) return false;
    std::uint64_t value = 0;
    // Reading the eventfd returns its counter and clears it, so the next wait needs a new
    // completion.
    return read(event_, &value, sizeof value) == sizeof value && value >= 1;
}

std::uint8_t Layer::Abort(aspi::SRB_ExecSCSICmd& srb) {
    aspi::SRB_Abort abort{};
    abort.SRB_Cmd = aspi::SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    // The status comes from the block itself, so the return value of the call is not used.
    send_(&abort);
    return abort.SRB_Status;
}

Outcome Layer::Exec(std::initializer_list<std::uint8_t> cdb, std::uint8_t* buffer, std::uint32_t length, int index,
                    std::uint8_t flags, int waitMs) {
    aspi::SRB_ExecSCSICmd srb;
    Fill(srb, cdb, buffer, length, index);
    srb.SRB_Flags = flags;
    std::uint32_t returned = send_(&srb);
    if (returned == aspi::SS_PENDING && !WaitEvent(waitMs)) {
        // Not answered in time: take the block back before it goes away.
        EXPECT_EQ(Abort(srb), aspi::SS_COMP);
    } else if (returned != aspi::SS_PENDING) {
        // A command that completes at once must report the same status in its return value as in
        // the block.
        EXPECT_EQ(returned, srb.SRB_Status);
    }
    Outcome o;
    o.status = srb.SRB_Status;
    o.haStat = srb.SRB_HaStat;
    o.targStat = srb.SRB_TargStat;
    std::memcpy(o.sense, srb.SenseArea, sizeof srb.SenseArea);
    return o;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    // The seed is mixed first, so seed 0 still starts from 12345 and equal seeds always give equal
    // bytes.
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each output byte is bits 7 to 14 of the state after the shift-and-xor steps.
        out[i] = std::uint8_t(x >> 7);
    }
    return out;
}

std::vector<std::uint8_t> WaveAround(const std::vector<std::uint8_t>& pcm, bool listChunk) {
    // LIST, 5 bytes of INFO, padded to an even size: a chunk the reader must walk past to the format.
    static const std::vector<std::uint8_t> kList = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
    // Without a LIST chunk the extra chunk is empty, so the format follows the header directly.
    return testsupport::WavFile(pcm, listChunk ? kList : std::vector<std::uint8_t>{});
}

}  // namespace vtest
