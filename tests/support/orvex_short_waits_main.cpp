// A test build of orvex: the same program, except that it waits 2 s instead
// of 15 s for a command the drive does not answer, and as long again after an
// abort the layer refuses. The tests of hung drives use it, so that a suite
// that shows every way a wait ends does not spend minutes asleep; one test
// keeps the shipped program and its real wait.
#include "frame/command_line.h"
#include "scsi/transport.h"
#include "session/session.h"

namespace {

constexpr unsigned kShortWaitMilliseconds = 2000;

}  // namespace

int main(int argc, char** argv) {
    requestWaitMilliseconds = kShortWaitMilliseconds;
    abandonWaitMilliseconds = kShortWaitMilliseconds;
    static char* entries[kMaxArguments + 1];
    const int count = SplitCommandLine(argc, argv, entries);
    return RunRipSession(count, entries);
}
