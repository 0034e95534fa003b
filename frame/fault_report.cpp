/*
 * Maps each platform Fault to its message through one table, printing with the system's reason
 * where the row asks for it. The wrappers run a platform service and hand its fault to ReportFault
 * with the subject the message names: the module, the path, or for folder refusals the folder cut
 * out of the returned path. RefuseSourceFile sets a flag that stays set for SourceFileRefused.
 */
#include "frame/fault_report.h"

#include <cstring>

#include "frame/console.h"
#include "frame/text.h"
#include "platform/private_folder.h"
#include "platform/resources.h"
#include "platform/source_files.h"

namespace {

struct FaultText {
    Fault fault;
    const char* format;  // %s: the subject
    bool withReason;     // reported with the last error's system text
};

// A refused folder is no failure of the system, so it carries no reason.
constexpr FaultText kFaultTexts[] = {
    {Fault::CannotCreate, "Error: Cannot create '%s' file for writing", true},
    {Fault::CannotWrite, "Error: Write operation on '%s' failed", true},
    {Fault::ResourceMissing, "Error: Cannot find resource", true},
    {Fault::ResourceEmpty, "Error: Cannot return resource size", true},
    {Fault::OtherModule, "Error: Cannot obtain module handle for %s", true},
    {Fault::PrivateFolderUnknown, "Error: Unable to obtain the private folder for the %s", true},
    {Fault::PrivateFolderUnusable, "Error: Cannot create the private folder '%s'", true},
    {Fault::PrivateFolderForeign, "Error: The private folder '%s' belongs to another user\r\n", false},
    {Fault::PrivateFolderOpen, "Error: The private folder '%s' may be written by other users\r\n", false},
    {Fault::PrivateFolderLink, "Error: The private folder '%s' is a symbolic link\r\n", false},
    {Fault::PrivateFolderNoExec,
     "Error: The private folder '%s' is on a filesystem mounted noexec; set XDG_CACHE_HOME to another place\r\n",
     false},
};

// These faults' messages name the folder, not the kept file's path. PrivateFolderUnknown is left
// out because its subject is the what text.
bool IsFolderFault(Fault fault) {
    return fault == Fault::PrivateFolderUnusable || fault == Fault::PrivateFolderForeign ||
           fault == Fault::PrivateFolderOpen || fault == Fault::PrivateFolderLink ||
           fault == Fault::PrivateFolderNoExec;
}

}  // namespace

bool ReportFault(Fault fault, const char* subject) {
    // A fault with no row prints nothing. The result depends only on whether the fault is None,
    // not on whether a message was printed.
    for (const FaultText& row : kFaultTexts) {
        if (row.fault != fault) continue;
        if (row.withReason) ReportError(row.format, subject);
        else ConsolePrint(row.format, subject);
        break;
    }
    return fault == Fault::None;
}

bool ExtractResourceFile(const char* module, const char* path, const char* name, const char* type) {
    const Fault fault = WriteResourceFile(module, path, name, type);
    // Only a module-handle failure names the module; every other step names the destination path.
    return ReportFault(fault, fault == Fault::OtherModule ? module : path);
}

int OpenPrivateResource(const char* fileName, const char* resourceName, const char* what, MissingReport reportMissing,
                        char* path, std::size_t capacity) {
    const KeptResource kept = OpenKeptResource(fileName, resourceName, path, capacity);
    // This is checked before the descriptor, so a rewritten kept file is announced whether or not
    // a descriptor follows.
    if (kept.rewritten) reportMissing(fileName, path);
    if (kept.fd >= 0) return kept.fd;
    if (kept.fault == Fault::PrivateFolderUnknown) {
        ReportFault(kept.fault, what);
    } else if (IsFolderFault(kept.fault)) {
        // The path is "<folder>/<fileName>"; the message names the folder.
        char folder[4096];
        CopyText(folder, sizeof folder, path);
        const std::size_t length = std::strlen(folder);
        const std::size_t nameLength = std::strlen(fileName) + 1;
        // Removes "/" and the name: "/c/app/lib.so" with "lib.so" (nameLength 7) is cut at 13 - 7
        // = 6, leaving "/c/app". A path shorter than that is reported whole.
        if (length >= nameLength) folder[length - nameLength] = '\0';
        ReportFault(kept.fault, folder);
    } else {
        ReportFault(kept.fault, path);
    }
    return -1;
}

namespace {

bool sourceFileRefused = false;

}  // namespace

bool RefuseSourceFile(const char* path) {
    // Nothing is printed or flagged for a path outside the source image.
    if (!IsSourceFile(path)) return false;
    sourceFileRefused = true;
    ConsolePrint("Error: '%s' is part of the source image\r\n", path);
    return true;
}

bool SourceFileRefused() { return sourceFileRefused; }
