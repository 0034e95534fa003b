/*
 * Sends standard output to /dev/null once per process, and finds the lowest free descriptor number
 * by opening /dev/null and closing it at once.
 */
#include "fuzz/fuzz_input.h"

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

void SilenceStandardOutput() {
    static bool done = false;
    if (done) return;
    done = true;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, STDOUT_FILENO);
    close(null);
}

int LowestFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
}

}  // namespace fuzz
