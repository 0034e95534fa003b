/*
 * Brings the drive to ready: TEST UNIT READY, and on failure a medium load, then polls continued
 * only while the recorded sense shows the drive getting ready.
 */
#include "scsi/unit_ready.h"

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"

namespace {

// The senses of a drive on its way to ready: worth another poll.
constexpr cd::SenseCode kRetrySenses[] = {cd::kBecomingReady, cd::kMediumMayHaveChanged};

bool WorthAnotherPoll() {
    for (const cd::SenseCode& s : kRetrySenses)
        if (SenseRecorded(s)) return true;
    return false;
}

}  // namespace

std::uint8_t WaitForUnitReady(void (*sleep)(unsigned milliseconds)) {
    std::uint8_t status = TestUnitReady();
    if (status == aspi::SS_COMP) return status;
    status = LoadMedium();
    if (status != aspi::SS_COMP) return status;
    for (int poll = 1; poll <= kUnitReadyPolls; ++poll) {
        status = TestUnitReady();
        // The last poll returns unpaused, so at most 60 pauses of 250 ms (15 s) occur.
        if (status == aspi::SS_COMP || poll == kUnitReadyPolls || !WorthAnotherPoll()) return status;
        sleep(kUnitReadyPauseMilliseconds);
    }
    return status;
}
