#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/console.h"
#include "frame/text.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace {

// Creates the folder owner-only when missing; a fresh ~/.cache gets the same.
// Whatever already has the name is left for the open to judge.
void CreateIfMissing(const char* path) {
    if (mkdir(path, 0700) == 0 || errno != ENOENT) return;
    char parent[4096];
    CopyText(parent, sizeof parent, path);
    char* slash = std::strrchr(parent, '/');
    if (slash == nullptr || slash == parent) return;
    *slash = '\0';
    mkdir(parent, 0700);
    mkdir(path, 0700);
}

}  // namespace

int OpenPrivateFolder(const char* path) {
    CreateIfMissing(path);
    // A link (or anything else that is no folder) fails here with ENOTDIR.
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder < 0 || fstat(folder, &info) != 0) {
        FailWithErrno();
        if (folder >= 0) close(folder);
        ReportError("Error: Cannot create the private folder '%s'", path);
        return -1;
    }
    const char* refusal = nullptr;
    if (info.st_uid != geteuid())
        refusal = "Error: The private folder '%s' belongs to another user\r\n";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refusal = "Error: The private folder '%s' may be written by other users\r\n";
    if (refusal != nullptr) {
        close(folder);
        ConsolePrint(refusal, path);
        return -1;
    }
    SetLastErrorCode(0);
    return folder;
}

int OpenFileAt(int folder, const char* name) {
    // O_NONBLOCK: a FIFO at the name must not stall the open.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailWithErrno();
    return fd;
}

bool OwnFileHolds(int fd, const void* data, std::size_t length) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || static_cast<std::uint64_t>(info.st_size) != length)
        return false;
    const auto* expected = static_cast<const std::uint8_t*>(data);
    std::uint8_t chunk[16384];
    std::size_t offset = 0;
    while (offset < length) {
        const std::size_t want = length - offset < sizeof chunk ? length - offset : sizeof chunk;
        const ssize_t got = pread(fd, chunk, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || std::memcmp(chunk, expected + offset, static_cast<std::size_t>(got)) != 0) return false;
        offset += static_cast<std::size_t>(got);
    }
    // Bytes beyond the expected length (the file grew since fstat) also differ.
    return pread(fd, chunk, 1, static_cast<off_t>(length)) == 0;
}

int WriteFreshFileAt(int folder, const char* name, const char* shownPath, const void* data, std::size_t length) {
    // Removing the name first leaves an older copy that a running program
    // has mapped as it is, and a link at the name is dropped, not followed.
    int fd = -1;
    if (unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        fd = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        FailWithErrno();
        ReportError("Error: Cannot create '%s' file for writing", shownPath);
        return -1;
    }
    if (!WriteToFile(fd, data, length)) {
        ReportError("Error: Write operation on '%s' failed", shownPath);
        close(fd);
        return -1;
    }
    SetLastErrorCode(0);
    return fd;
}
