#include "platform/private_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/resources.h"

namespace {

constexpr std::size_t kPathCapacity = 4096;

CheckedFileHook checkedFileHook = nullptr;

// Joins folder and name; false (ENAMETOOLONG) when the result would be cut.
bool JoinPath(char* out, std::size_t capacity, const char* folder, const char* name) {
    const int length = std::snprintf(out, capacity, "%s/%s", folder, name);
    if (length < 0 || static_cast<std::size_t>(length) + 1 >= capacity) {
        SetLastErrorCode(ENAMETOOLONG);
        return false;
    }
    return true;
}

// Creates the folder owner-only when missing; a fresh ~/.cache gets the same.
// Whatever already has the name is left for the open to judge. Returns why
// a folder that had to be made could not be (a read-only or foreign home),
// 0 when none had to be or it was made.
int CreateIfMissing(const char* path) {
    if (mkdir(path, 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    char parent[kPathCapacity];
    std::snprintf(parent, sizeof parent, "%s", path);
    char* slash = std::strrchr(parent, '/');
    if (slash == nullptr || slash == parent) return ENOENT;
    *slash = '\0';
    if (mkdir(parent, 0700) != 0 && errno != EEXIST) return errno;
    return mkdir(path, 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Why a folder that could not be opened is refused, when it is one of the
// refusals rather than a failure of the system: the open's ENOTDIR for a link
// or EACCES for another user's folder says nothing of what is wrong.
Fault RefusalOfUnopenedFolder(const char* path) {
    struct stat info {};
    if (lstat(path, &info) != 0) return Fault::PrivateFolderUnusable;
    if (S_ISLNK(info.st_mode)) return Fault::PrivateFolderLink;
    if (S_ISDIR(info.st_mode) && info.st_uid != geteuid()) return Fault::PrivateFolderForeign;
    return Fault::PrivateFolderUnusable;
}

// Opens the folder, creating it when it is missing. It must belong to this
// user and be writable by no one else. Returns the descriptor, or -1 with
// the fault.
int OpenPrivateFolder(const char* path, Fault& fault) {
    const int notMade = CreateIfMissing(path);
    // A link (or anything else that is no folder) fails here with ENOTDIR.
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder < 0 || fstat(folder, &info) != 0) {
        FailWithErrno();
        // A folder that is missing because it could not be made is
        // reported with the reason it could not (a read-only home), not as missing.
        if (GetLastErrorCode() == ENOENT && notMade != 0) SetLastErrorCode(notMade);
        if (folder >= 0) close(folder);
        fault = RefusalOfUnopenedFolder(path);
        return -1;
    }
    fault = Fault::None;
    if (info.st_uid != geteuid()) fault = Fault::PrivateFolderForeign;
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) fault = Fault::PrivateFolderOpen;
    if (fault != Fault::None) {
        close(folder);
        return -1;
    }
    SetLastErrorCode(0);
    return folder;
}

// A fresh file at name written by this program: whatever had the name is
// removed, the file is created anew (never through a link) for this user
// alone and filled with the bytes. Returns it open for reading, or -1 with
// Fault::CannotCreate or Fault::CannotWrite.
int WriteFreshFileAt(int folder, const char* name, const void* data, std::size_t length, Fault& fault) {
    // Removing the name first leaves an older copy that a running program
    // has mapped as it is, and a link at the name is dropped, not followed.
    int fd = -1;
    if (unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        fd = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        FailWithErrno();
        fault = Fault::CannotCreate;
        return -1;
    }
    if (!WriteToFile(fd, data, length)) {
        close(fd);
        fault = Fault::CannotWrite;
        return -1;
    }
    SetLastErrorCode(0);
    fault = Fault::None;
    return fd;
}

// The kept file when it passes the checks, else a fresh one written from the
// resource and checked the same way; -1 with the fault.
int KeepOrRewrite(int folder, const char* fileName, const char* resourceName, KeptResource& kept) {
    const EmbeddedResource* carried = FindEmbeddedResource(resourceName, "BIN");
    int fd = OpenFileAt(folder, fileName);
    if (fd >= 0 && carried != nullptr && OwnFileHolds(fd, carried->data, carried->size)) {
        ReleaseResourcePages(*carried);
        return fd;
    }
    if (fd >= 0) close(fd);
    kept.rewritten = true;
    const EmbeddedResource* resource = ResourceToWrite(resourceName, "BIN", kept.fault);
    if (resource == nullptr) return -1;
    fd = WriteFreshFileAt(folder, fileName, resource->data, resource->size, kept.fault);
    if (fd >= 0 && !OwnFileHolds(fd, resource->data, resource->size)) {
        close(fd);
        fd = -1;
        SetLastErrorCode(EIO);
        kept.fault = Fault::CannotWrite;
    }
    ReleaseResourcePages(*resource);
    return fd;
}

}  // namespace

bool PrivateFolderPath(char* out, std::size_t capacity) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is invalid and ignored.
    if (cache != nullptr && cache[0] == '/') return JoinPath(out, capacity, cache, "orvex");
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = getpwuid(geteuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        SetLastErrorCode(ENOENT);
        return false;
    }
    return JoinPath(out, capacity, home, ".cache/orvex");
}

int OpenFileAt(int folder, const char* name) {
    // O_NONBLOCK: a FIFO at the name must not stall the open.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailWithErrno();
    return fd;
}

namespace {

// Whether the file holds exactly these bytes, read through the descriptor.
bool HoldsExactly(int fd, const void* data, std::size_t length) {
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

// Whether the loader may map code from the open file: its file system is
// not mounted noexec. A file system that cannot tell is taken at its word.
bool CanMapCode(int fd) {
    struct statvfs info {};
    return fstatvfs(fd, &info) != 0 || (info.f_flag & ST_NOEXEC) == 0;
}

constexpr unsigned kSealsNeeded = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
// Asks for a memory file the loader may map code from where the kernel
// knows the flag (Linux 6.3 on, whose memory files may otherwise be noexec);
// an older kernel refuses the flag it does not know, and its memory files map code anyway.
constexpr unsigned kMemoryFileExec = 0x0010U;  // MFD_EXEC

bool memoryFilesRefused = false;

// A copy of the resource in a sealed memory file: written, then sealed so
// that no one, this program included, can write, grow or shrink it or change
// its seals, then checked like any kept file. -1 with the last error set.
int SealedMemoryCopy(const char* fileName, const void* data, std::size_t length) {
    if (memoryFilesRefused) {
        SetLastErrorCode(EPERM);
        return -1;
    }
    int fd = memfd_create(fileName, MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemoryFileExec);
    if (fd < 0 && errno == EINVAL) fd = memfd_create(fileName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        FailWithErrno();
        return -1;
    }
    const bool written = WriteToFile(fd, data, length);
    if (!written || fcntl(fd, F_ADD_SEALS, kSealsNeeded) != 0) {
        if (written) FailWithErrno();
        close(fd);
        return -1;
    }
    if (!SealedFileHolds(fd, data, length)) {
        close(fd);
        SetLastErrorCode(EIO);
        return -1;
    }
    SetLastErrorCode(0);
    return fd;
}

// The private folder is on a file system mounted noexec (common for /home
// and /tmp on hardened systems): its file stays as the kept copy, and what
// is loaded is the same bytes in a sealed memory file.
void LoadFromMemory(const char* fileName, const char* resourceName, KeptResource& kept) {
    close(kept.fd);
    kept.fd = -1;
    Fault fault = Fault::None;
    const EmbeddedResource* resource = ResourceToWrite(resourceName, "BIN", fault);
    if (resource == nullptr) {
        kept.fault = fault;
        return;
    }
    kept.fd = SealedMemoryCopy(fileName, resource->data, resource->size);
    ReleaseResourcePages(*resource);
    kept.inMemory = kept.fd >= 0;
    if (kept.fd < 0) kept.fault = Fault::PrivateFolderNoExec;
}

}  // namespace

bool OwnFileHolds(int fd, const void* data, std::size_t length) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || static_cast<std::uint64_t>(info.st_size) != length)
        return false;
    return HoldsExactly(fd, data, length);
}

bool SealedFileHolds(int fd, const void* data, std::size_t length) {
    struct stat info {};
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (static_cast<unsigned>(seals) & kSealsNeeded) != kSealsNeeded || fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != geteuid() || static_cast<std::uint64_t>(info.st_size) != length)
        return false;
    return HoldsExactly(fd, data, length);
}

void RefuseMemoryFiles(bool refuse) { memoryFilesRefused = refuse; }

void SetCheckedFileHook(CheckedFileHook hook) { checkedFileHook = hook; }

KeptResource OpenKeptResource(const char* fileName, const char* resourceName, char* path, std::size_t capacity) {
    KeptResource kept;
    char folderPath[kPathCapacity];
    if (!PrivateFolderPath(folderPath, sizeof folderPath) || !JoinPath(path, capacity, folderPath, fileName)) {
        path[0] = '\0';
        kept.fault = Fault::PrivateFolderUnknown;
        return kept;
    }
    const int folder = OpenPrivateFolder(folderPath, kept.fault);
    if (folder < 0) return kept;
    // Held from the check to the end of the write, so two runs starting
    // together never see (and load) each other's half-written file.
    flock(folder, LOCK_EX);
    kept.fd = KeepOrRewrite(folder, fileName, resourceName, kept);
    close(folder);
    if (kept.fd >= 0 && checkedFileHook != nullptr) checkedFileHook(path);
    if (kept.fd >= 0 && !CanMapCode(kept.fd)) LoadFromMemory(fileName, resourceName, kept);
    return kept;
}
