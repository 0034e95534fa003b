// A test build of orvex: the same program, except that the rip's output
// thread never starts (its start answers EAGAIN, as in a process that has
// run out of threads), so every chunk is written on the reading thread.
// Each refused start adds a line to the file ORVEX_TEST_REFUSED_STARTS
// names, so a test knows the rip took that way. Only this test program reads
// the variable.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "frame/command_line.h"
#include "session/output_thread.h"
#include "session/session.h"

namespace {

int RefuseStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    if (const char* record = std::getenv("ORVEX_TEST_REFUSED_STARTS")) {
        const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static const char line[] = "refused\n";
            const bool whole = write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
            close(fd);
            if (!whole) std::abort();
        }
    }
    return EAGAIN;
}

}  // namespace

int main(int argc, char** argv) {
    outputThreadStart = RefuseStart;
    static char* entries[kMaxArguments + 1];
    const int count = SplitCommandLine(argc, argv, entries);
    return RunRipSession(count, entries);
}
