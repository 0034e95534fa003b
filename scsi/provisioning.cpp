#include "scsi/provisioning.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/text.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/resources.h"
#include "platform/spawn.h"

namespace {

enum class Folder : std::uint8_t { Current, System, Private };

struct FamilyRow {
    OsFamily family;
    const char* libraryName;
    Folder folder;
    const char* resource;
    std::uint64_t expectedSize;  // 0: recognised by its content instead
};

constexpr FamilyRow kFamilies[] = {
    {OsFamily::VistaOrLater, "WNASPI32.DLL", Folder::Current, "#103", 169528},
    {OsFamily::OtherNt, "WNASPINT.DLL", Folder::Current, "#104", 94208},
    {OsFamily::Windows9x, "WNASPI9X.DLL", Folder::System, "#105", 32768},
    {OsFamily::Linux, "libaspi-sg.so", Folder::Private, "#103", 0},
};

// The Windows 9x virtual device driver, in the SYSTEM folder's IOSUBSYS folder.
constexpr const char* kDriverName = "WNASPI9X.VXD";
constexpr const char* kDriverResource = "#106";
constexpr std::uint64_t kDriverSize = 92241;
// The helper that offers the restart the driver needs, written into the
// current folder; it removes its own file when done.
constexpr const char* kRebootFile = "REBOOT.EXE";
constexpr const char* kRebootResource = "#107";

OsFamily injectedFamily = OsFamily::Linux;
const char* injectedSystemFolder = nullptr;

constexpr std::size_t kPathCapacity = sizeof aspiBinding.loadPath;

const FamilyRow& RowFor(OsFamily family) {
    for (const FamilyRow& row : kFamilies)
        if (row.family == family) return row;
    return kFamilies[3];
}

// Joins folder and name; false (ENAMETOOLONG) when the result would be cut.
bool JoinPath(char* out, std::size_t capacity, const char* folder, const char* name) {
    const std::size_t length = FormatInto(std::span<char>(out, capacity), "%s/%s", folder, name);
    if (length + 1 >= capacity) {
        SetLastErrorCode(ENAMETOOLONG);
        return false;
    }
    return true;
}

bool JoinPath(char* out, const char* folder, const char* name) { return JoinPath(out, kPathCapacity, folder, name); }

bool ChooseTarget(const FamilyRow& row, char* target) {
    if (row.folder == Folder::Private) return PreparePrivateTarget(target, kPathCapacity, row.libraryName, "ASPI Library");
    if (row.folder == Folder::System) {
        if (injectedSystemFolder == nullptr || !JoinPath(target, injectedSystemFolder, row.libraryName)) {
            if (injectedSystemFolder == nullptr) SetLastErrorCode(ENOENT);
            ReportError("Error: Unable to obtain the Windows SYSTEM folder");
            return false;
        }
        return true;
    }
    CopyText(target, kPathCapacity, row.libraryName);
    return true;
}

void PrintMissing(const char* name, const char* path) {
    ConsolePrint("Error: The required ASPI Library (%s) is not present\r\nExtract: %s\r\n", name, path);
}

// Windows 9x only: the driver the library needs, active after a restart.
bool CheckDriver() {
    char path[kPathCapacity];
    char folder[kPathCapacity];
    if (!JoinPath(folder, injectedSystemFolder, "IOSUBSYS") || !JoinPath(path, folder, kDriverName)) {
        ReportError("Error: Unable to obtain the Windows SYSTEM folder");
        return false;
    }
    if (FileSizeOrZero(path) == kDriverSize) return true;
    PrintMissing(kDriverName, path);
    if (ExtractResourceFile(nullptr, path, kDriverResource, "BIN")) {
        ConsolePrint(
            "\r\nCritical: The extraction of the ASPI virtual device driver was successful!\r\n"
            "However, it now requires a reboot to be loaded! Yes, you REALLY MUST REBOOT!\r\n"
            "The program will now exit, so please, reboot your PC before running it again!!\r\n");
        // Written runnable (the resource is a program) and started from the
        // current folder by that name, never one found elsewhere.
        if (ExtractResourceFile(nullptr, kRebootFile, kRebootResource, "BIN")) StartProgram(kRebootFile);
    }
    return false;
}

}  // namespace

OsFamily RunningOsFamily() { return injectedFamily; }

void InjectOsFamily(OsFamily family, const char* systemFolder) {
    injectedFamily = family;
    injectedSystemFolder = systemFolder;
}

bool PrivateFolderPath(char* out, std::size_t capacity) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::size_t length = 0;
    // A relative XDG_CACHE_HOME is invalid and ignored.
    if (cache != nullptr && cache[0] == '/') {
        length = FormatInto(std::span<char>(out, capacity), "%s/orvex", cache);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* entry = getpwuid(geteuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') {
            SetLastErrorCode(ENOENT);
            return false;
        }
        length = FormatInto(std::span<char>(out, capacity), "%s/.cache/orvex", home);
    }
    if (length + 1 >= capacity) {
        SetLastErrorCode(ENAMETOOLONG);
        return false;
    }
    return true;
}

// What is kept here lives in a folder only this user can write to, so what
// is verified is what gets loaded.
namespace {
// Held from the content check to the end of the write, so two runs starting
// together never see (and load) each other's half-written file.
int privateFolderLock = -1;

void LockPrivateFolder(const char* folder) {
    ReleasePrivateFolder();
    privateFolderLock = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (privateFolderLock >= 0) flock(privateFolderLock, LOCK_EX);
}
}  // namespace

void ReleasePrivateFolder() {
    if (privateFolderLock >= 0) close(privateFolderLock);
    privateFolderLock = -1;
}

bool PreparePrivateTarget(char* target, std::size_t capacity, const char* fileName, const char* what) {
    char folder[kPathCapacity];
    if (!PrivateFolderPath(folder, sizeof folder)) {
        ReportError("Error: Unable to obtain the private folder for the %s", what);
        return false;
    }
    if (!EnsurePrivateFolder(folder)) {
        ReportError("Error: Cannot create the private folder '%s'", folder);
        return false;
    }
    if (!JoinPath(target, capacity, folder, fileName)) {
        ReportError("Error: Unable to obtain the private folder for the %s", what);
        return false;
    }
    LockPrivateFolder(folder);
    return true;
}

bool MatchesResource(const char* path, const char* resourceName) {
    const EmbeddedResource* resource = FindEmbeddedResource(resourceName, "BIN");
    return resource != nullptr && FileContentEquals(path, resource->data, resource->size);
}

// A fresh file rather than rewriting the old one in place, which another
// running copy may have mapped.
bool WriteFreshFromResource(const char* path, const char* resourceName) {
    if (!RemoveFileIfPresent(path)) {
        ReportError("Error: Cannot create '%s' file for writing", path);
        return false;
    }
    return ExtractResourceFile(nullptr, path, resourceName, "BIN");
}

bool ProvisionAspiFiles() {
    ConsolePrint("Verifying ASPI Support...\r\n");
    const FamilyRow& row = RowFor(RunningOsFamily());
    CopyText(aspiBinding.libraryName, sizeof aspiBinding.libraryName, row.libraryName);
    char target[kPathCapacity];
    if (!ChooseTarget(row, target)) return false;
    // The Linux layer is loaded by its full path, never searched for.
    CopyText(aspiBinding.loadPath, sizeof aspiBinding.loadPath, target);
    const bool present = row.expectedSize == 0 ? MatchesResource(target, row.resource)
                                               : FileSizeOrZero(target) == row.expectedSize;
    bool result = true;
    if (!present) {
        PrintMissing(row.libraryName, target);
        result = row.folder == Folder::Private ? WriteFreshFromResource(target, row.resource)
                                               : ExtractResourceFile(nullptr, target, row.resource, "BIN");
    }
    ReleasePrivateFolder();
    if (result && row.family == OsFamily::Windows9x) result = CheckDriver();
    ConsolePrint("\r\n");
    return result;
}
