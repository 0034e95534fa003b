#include "platform/written_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"

namespace {

// Moves all bytes at offset through pread or pwrite, leaving the file
// position where it was. An end of file before all of them counts as EIO.
template <typename Io, typename Byte>
bool AllBytesAt(Io io, int fd, std::uint64_t offset, Byte* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t moved = io(fd, bytes, length, static_cast<off_t>(offset));
        if (moved < 0) {
            if (errno == EINTR) continue;
            return FailWithErrno();
        }
        if (moved == 0) {
            SetLastErrorCode(EIO);
            return false;
        }
        bytes += moved;
        offset += static_cast<std::uint64_t>(moved);
        length -= static_cast<std::size_t>(moved);
    }
    SetLastErrorCode(0);
    return true;
}

}  // namespace

int OpenWrittenFile(const char* path) {
    // O_NONBLOCK: a FIFO at the name must not stall the open.
    const int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno();
        return -1;
    }
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) error = errno;
    else if (!S_ISREG(info.st_mode)) error = EINVAL;
    else if (info.st_nlink != 1) error = EMLINK;  // another name may stand anywhere, outside the image too
    if (error != 0) {
        close(fd);
        SetLastErrorCode(error);
        return -1;
    }
    SetLastErrorCode(0);
    return fd;
}

bool ReadFileBytesAt(int fd, std::uint64_t offset, void* data, std::size_t length) {
    return AllBytesAt(pread, fd, offset, static_cast<std::uint8_t*>(data), length);
}

bool WrittenFileSize(int fd, std::uint64_t& size) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return FailWithErrno();
    size = static_cast<std::uint64_t>(info.st_size);
    SetLastErrorCode(0);
    return true;
}

bool RewriteFileBytes(int fd, std::uint64_t offset, const void* data, std::size_t length) {
    return AllBytesAt(pwrite, fd, offset, static_cast<const std::uint8_t*>(data), length);
}
