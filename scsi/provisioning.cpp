#include "scsi/provisioning.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "frame/console.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "frame/text.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/spawn.h"

namespace {

enum class Folder : std::uint8_t { Current, System, Private };

struct FamilyRow {
    OsFamily family;
    const char* libraryName;
    Folder folder;
    const char* resource;
    std::uint64_t expectedSize;  // 0: kept in the private folder, recognised by its content
};

constexpr FamilyRow kFamilies[] = {
    {OsFamily::VistaOrLater, "WNASPI32.DLL", Folder::Current, "#103", 169528},
    {OsFamily::OtherNt, "WNASPINT.DLL", Folder::Current, "#104", 94208},
    {OsFamily::Windows9x, "WNASPI9X.DLL", Folder::System, "#105", 32768},
    {OsFamily::Linux, "libaspi-sg.so", Folder::Private, "#103", 0},
};

// The virtual drive, carried for disc images.
constexpr const char* kImageLayerName = "libaspi-virtual.so";
constexpr const char* kImageLayerResource = "#110";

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

// The checked layer file of the private folder, open until it is taken.
int provisionedLayer = -1;

// Whether the private folder's layer was found missing (and a write tried).
bool layerMissing = false;

void NoteLayerMissing(const char* name, const char* path) {
    layerMissing = true;
    PrintMissing(name, path);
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

int TakeProvisionedLayer() {
    const int layer = provisionedLayer;
    provisionedLayer = -1;
    return layer;
}

namespace {

// A layer kept in the private folder is loaded from the file that was
// checked, never searched for or opened again by its name.
bool ProvisionPrivateLayer(const char* libraryName, const char* resource) {
    CopyText(aspiBinding.libraryName, sizeof aspiBinding.libraryName, libraryName);
    char target[kPathCapacity];
    layerMissing = false;
    provisionedLayer =
        OpenPrivateResource(libraryName, resource, "ASPI Library", NoteLayerMissing, target, kPathCapacity);
    CopyText(aspiBinding.loadPath, sizeof aspiBinding.loadPath, target);
    // Without a private folder it ends at once, as without a SYSTEM folder.
    if (provisionedLayer < 0 && !layerMissing) return false;
    ConsolePrint("\r\n");
    return provisionedLayer >= 0;
}

}  // namespace

bool ProvisionImageLayer() {
    ConsolePrint("Verifying ASPI Support...\r\n");
    if (const int earlier = TakeProvisionedLayer(); earlier >= 0) close(earlier);
    return ProvisionPrivateLayer(kImageLayerName, kImageLayerResource);
}

bool ProvisionAspiFiles() {
    ConsolePrint("Verifying ASPI Support...\r\n");
    const FamilyRow& row = RowFor(RunningOsFamily());
    CopyText(aspiBinding.libraryName, sizeof aspiBinding.libraryName, row.libraryName);
    // A layer provisioned before and never taken is let go.
    if (const int earlier = TakeProvisionedLayer(); earlier >= 0) close(earlier);
    if (row.folder == Folder::Private) return ProvisionPrivateLayer(row.libraryName, row.resource);
    char target[kPathCapacity];
    if (!ChooseTarget(row, target)) return false;
    CopyText(aspiBinding.loadPath, sizeof aspiBinding.loadPath, target);
    bool result = true;
    if (FileSizeOrZero(target) != row.expectedSize) {
        PrintMissing(row.libraryName, target);
        result = ExtractResourceFile(nullptr, target, row.resource, "BIN");
    }
    if (result && row.family == OsFamily::Windows9x) result = CheckDriver();
    ConsolePrint("\r\n");
    return result;
}
