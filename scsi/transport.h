// The bound ASPI layer and the one way every device command is executed:
// a request block sent to the layer, a wait on its completion notice, and the
// outcome read back from the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aspi/abi.h"
#include "aspi/cd.h"

// Which family of operating system the layer files are chosen for. The
// Windows rows stay for tests that inject a family; the running one is Linux.
enum class OsFamily : std::uint8_t { VistaOrLater, OtherNt, Windows9x, Linux };

struct AspiBinding {
    char libraryName[32];  // bare file name, shown in messages
    char loadPath[4096];   // what the loader is given: the bare name, or a full path
    void* libraryHandle;
    GetASPI32SupportInfoFn supportInfo;
    SendASPI32CommandFn sendCommand;
    std::uint8_t adapterCount;
    OsFamily family;
};
extern AspiBinding aspiBinding;

// Sense of the last failed command; a key of 0 means nothing is recorded.
struct SenseInfo {
    std::uint8_t senseKey;
    std::uint8_t asc;
    std::uint8_t ascq;
    // The command it is the outcome of, so a refusal can name it.
    std::uint8_t opcode = 0;
    // The command failed without sense because the drive moved fewer bytes
    // than it asked for (a layer's host status HASTAT_DO_DU); consumed with
    // the key.
    bool shortTransfer = false;
};
extern SenseInfo senseInfo;

// Whether the recorded sense is `code`, qualifier and all.
inline bool SenseRecorded(const cd::SenseCode& code) {
    return senseInfo.senseKey == code.key && senseInfo.asc == code.asc && senseInfo.ascq == code.ascq;
}

// 27 raw frames of 2352 bytes: the destination of every read without a buffer of its own.
constexpr std::size_t kTransferBufferSize = 63504;
// The buffer while a layer is bound, nullptr otherwise.
std::uint8_t* TransferBuffer();

constexpr unsigned kRequestWaitMilliseconds = 15000;
// How long ExecuteRequest waits for a pending request; tests shorten it.
extern unsigned requestWaitMilliseconds;
// How long it waits once more when the layer would not drop a request that
// outlived that wait (an abort request ends this wait early); tests shorten it.
extern unsigned abandonWaitMilliseconds;

// Binds the system layer (libwnaspi32.so by bare name) or provisions and binds
// the internal one. Prints its progress and any failure; a failure leaves
// nothing bound.
bool LoadAspiManager(bool systemAspi);
// Provisions and binds the virtual drive the program carries, with the disc
// image at cuePath as its one drive (drive 1), in place of the internal
// layer. The image's files become the run's source files. A disc that cannot
// be served ends it with the reason the virtual drive found.
bool LoadImageManager(const char* cuePath);
// The binding steps alone, for the layer named in aspiBinding (libraryName
// for messages): loaded from layerFile when one is given (an open file the
// loader takes over, closing it on failure), else from loadPath. With
// imagePath the layer is handed that image before anything else.
bool BindAspiLayer(int layerFile = -1, const char* imagePath = nullptr);
// Binds a command function of this process in place of a loaded layer (a
// drive simulated by a fuzz target). Undone by UnloadAspiManager.
bool BindCommandFunction(SendASPI32CommandFn sendCommand);
// Releases whatever of the binding exists; safe in any state, any number of times.
void UnloadAspiManager();

// Sends a cleared and filled execute request, waits for it, records its sense
// and returns its status (0 when it did not complete in time). The layer
// works on a copy of the block, and of the data unless it lies in the
// transfer buffer; the outcome is copied back. A request the layer neither
// completes nor drops is given up on: it reads as not completed, and from
// then on no command is sent (each returns 0 at once) and the layer is never
// unloaded, since it may still write into what it holds.
std::uint8_t ExecuteRequest(aspi::SRB_ExecSCSICmd& srb);
// Whether a request was given up on while the layer still held it.
bool DriveCommandAbandoned();
// The same for the operations that test for success first: the sense is
// recorded only when the status is not SS_COMP.
std::uint8_t ExecuteRequestCheckedFirst(aspi::SRB_ExecSCSICmd& srb);
// A CHECK CONDITION (status SS_ERR, target status 2) records key, ASC and
// ASCQ from the sense area; anything else clears the key only. The opcode is
// recorded either way, and a failure with host status HASTAT_DO_DU is
// recorded as a short transfer.
void RecordSense(const aspi::SRB_ExecSCSICmd& srb);
