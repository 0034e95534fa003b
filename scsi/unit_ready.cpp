#include "scsi/unit_ready.h"

#include "aspi/abi.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"

namespace {

struct RetrySense {
    std::uint8_t key;
    std::uint8_t asc;
    std::uint8_t ascq;
};

// The senses of a drive on its way to ready: worth another poll.
constexpr RetrySense kRetrySenses[] = {
    {0x02, 0x04, 0x01},  // becoming ready
    {0x06, 0x28, 0x00},  // not ready to ready change, medium may have changed
};

bool WorthAnotherPoll() {
    for (const RetrySense& s : kRetrySenses)
        if (senseInfo.senseKey == s.key && senseInfo.asc == s.asc && senseInfo.ascq == s.ascq) return true;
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
        if (status == aspi::SS_COMP || poll == kUnitReadyPolls || !WorthAnotherPoll()) return status;
        sleep(kUnitReadyPauseMilliseconds);
    }
    return status;
}
