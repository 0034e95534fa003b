/*
 * Wraps POSIX descriptor calls for the program's file reads and writes, and records a last error
 * after each call. The last error is zero on success, and errno or a chosen code on failure, so
 * frame code can word the reason. Reads go through OpenRegularFile, which rejects folders, FIFOs
 * and devices after opening them. Writes go through WriteAll, which loops until every byte is out.
 * The whole-file writers return a Fault and close any descriptor they were given.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/image_file.h"
#include "platform/last_error.h"
#include "platform/source_files.h"

namespace {

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

// Opens an existing regular file for reading; -1 (last error set) otherwise.
int OpenRegularFile(const char* path, struct stat& info, FileKind& kind) {
    kind = FileKind::Regular;
    // O_NONBLOCK: a FIFO at the path must not stall the open.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        FailWithErrno();
        return -1;
    }
    if (fstat(fd, &info) != 0) {
        FailWithErrno();
        close(fd);
        return -1;
    }
    // The kind is judged by fstat on the open descriptor, so it describes the very file that was
    // opened.
    kind = KindOf(info.st_mode);
    if (kind != FileKind::Regular) {
        // errno still holds whatever an earlier call left: the reason is what stands there.
        SetLastErrorCode(kind == FileKind::Folder ? EISDIR : EINVAL);
        close(fd);
        return -1;
    }
    return fd;
}

int OpenRegularFile(const char* path, struct stat& info) {
    FileKind kind = FileKind::Regular;
    return OpenRegularFile(path, info, kind);
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            // A signal that arrives before any byte is written makes the call retry. A partial
            // write advances the pointer and the loop writes the rest.
            if (errno == EINTR) continue;
            return FailWithErrno();
        }
        // A write that moves nothing would loop forever, so it ends as an I/O error.
        if (written == 0) {
            SetLastErrorCode(EIO);
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::uint64_t FileSizeOrZero(const char* path) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    // A missing, unreadable or non-regular file returns 0, just as an empty file does. The last
    // error tells these cases apart, since it is 0 only on success.
    if (fd < 0) return 0;
    close(fd);
    SetLastErrorCode(0);
    return static_cast<std::uint64_t>(info.st_size);
}

bool FileModifiedTime(const char* path, std::int64_t& seconds) {
    struct stat info {};
    // stat is used rather than an open, so any kind of file, folders included, gives its time.
    if (stat(path, &info) != 0) return FailWithErrno();
    seconds = static_cast<std::int64_t>(info.st_mtime);
    SetLastErrorCode(0);
    return true;
}

Fault WriteWholeFile(const char* path, const void* data, std::size_t length) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    // A failed open is passed on as -1. FillCreatedFile turns it into CannotCreate, with errno
    // already recorded.
    if (fd < 0) FailWithErrno();
    else posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return FillCreatedFile(fd, data, length);
}

Fault FillCreatedFile(int fd, const void* data, std::size_t length) {
    if (fd < 0) return Fault::CannotCreate;
    if (!WriteAll(fd, static_cast<const std::uint8_t*>(data), length)) {
        close(fd);
        return Fault::CannotWrite;
    }
    close(fd);
    SetLastErrorCode(0);
    return Fault::None;
}

bool RemoveFileIfPresent(const char* path) {
    // errno is read only when unlink has failed. A file that is already gone counts as removed.
    if (unlink(path) == 0 || errno == ENOENT) {
        SetLastErrorCode(0);
        return true;
    }
    return FailWithErrno();
}

int CreateFileForWriting(const char* path) {
    // The callers refuse a source file with their own message first; this
    // only keeps one from being emptied if a caller did not.
    if (IsSourceFile(path)) {
        SetLastErrorCode(EPERM);
        return -1;
    }
    const int fd = OpenImageFile(path);
    if (fd < 0) {
        FailWithErrno();
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    SetLastErrorCode(0);
    return fd;
}

Fault WriteImageFile(const char* path, const void* data, std::size_t length) {
    return FillCreatedFile(CreateFileForWriting(path), data, length);
}

bool WriteToFile(int fd, const void* data, std::size_t length) {
    if (!WriteAll(fd, static_cast<const std::uint8_t*>(data), length)) return false;
    SetLastErrorCode(0);
    return true;
}

bool CloseWrittenFile(int fd) {
    // A file that was never opened (-1) counts as closed, so callers may close it unconditionally.
    if (fd < 0) return true;
    // The descriptor is released whatever close answers; it is never retried.
    if (close(fd) != 0 && errno != EINTR) return FailWithErrno();
    SetLastErrorCode(0);
    return true;
}

int OpenFileForReading(const char* path) {
    struct stat info {};
    return OpenRegularFile(path, info);
}

int OpenFileForReading(const char* path, FileKind& kind) {
    struct stat info {};
    return OpenRegularFile(path, info, kind);
}

long long ReadFromFile(int fd, void* out, std::size_t length) {
    for (;;) {
        // The read returns 0 at the end of the file and may return fewer bytes than asked for.
        // Only EINTR is retried.
        const ssize_t got = read(fd, out, length);
        if (got >= 0) return got;
        if (errno != EINTR) {
            FailWithErrno();
            return -1;
        }
    }
}

void CloseReadFile(int fd) {
    // The -1 from a failed open is skipped, so callers can close without checking.
    if (fd >= 0) close(fd);
}
