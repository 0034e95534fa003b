#include "aspi/virtual/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vdrive {
namespace {

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISDIR(mode)) return "a folder, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

}  // namespace

bool OpenRegularFile(const std::string& path, int& fd, std::string& error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // It changes nothing for the regular files that are kept.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        error = statted ? KindOf(st.st_mode) : std::strerror(errno);
        close(fd);
        fd = -1;
        return false;
    }
    return true;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
    int fd;
    text.clear();
    if (!OpenRegularFile(path, fd, error)) return false;
    // The size fstat gives is not trusted: a file can grow while it is read.
    bool tooLarge = false;
    char chunk[4096];
    while (!tooLarge) {
        std::size_t want = std::min(sizeof chunk, kTextFileLimit + 1 - text.size());
        ssize_t n = read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, std::size_t(n));
        tooLarge = text.size() > kTextFileLimit;
    }
    close(fd);
    if (tooLarge) {
        text.clear();
        error = "larger than 1 MiB";
        return false;
    }
    return true;
}

}  // namespace vdrive
