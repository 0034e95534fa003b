#include "platform/process.h"

#include <sys/resource.h>

#include <cerrno>
#include <ctime>

void RaiseProcessPriority() { setpriority(PRIO_PROCESS, 0, -10); }

void SleepMilliseconds(unsigned milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec left{};
    // A control signal interrupts the sleep; finish it so the pause is whole.
    while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}
