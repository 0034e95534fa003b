#include "platform/written_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"

bool WrittenFileSize(int fd, std::uint64_t& size) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return FailWithErrno();
    size = static_cast<std::uint64_t>(info.st_size);
    SetLastErrorCode(0);
    return true;
}

bool RewriteFileBytes(int fd, std::uint64_t offset, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t written = pwrite(fd, bytes, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return FailWithErrno();
        }
        if (written == 0) {
            SetLastErrorCode(EIO);
            return false;
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        length -= static_cast<std::size_t>(written);
    }
    SetLastErrorCode(0);
    return true;
}
