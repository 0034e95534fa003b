// The messages of platform faults, and the platform services whose failures
// the user reads, each with its message printed.
#pragma once

#include <cstddef>

#include "platform/fault.h"

// Prints the message of a fault about subject (the file, folder, module or
// component it concerns); most carry the last error's system text. Prints
// nothing for Fault::None. Returns whether there was no fault.
bool ReportFault(Fault fault, const char* subject);

// Writes the whole resource to path as WriteResourceFile does. False after
// the message of the step that failed: "Error: Cannot obtain module handle
// for <module>", "Error: Cannot find resource", "Error: Cannot return
// resource size", "Error: Cannot create '<path>' file for writing" or
// "Error: Write operation on '<path>' failed".
bool ExtractResourceFile(const char* module, const char* path, const char* name, const char* type);

// The file of a component kept in the private folder, as OpenKeptResource
// leaves it, open for LoadLibraryFromDescriptor, with its path as messages
// show it in path. A kept file found missing (or not as written) is reported
// through reportMissing before it is replaced. -1 after its message ("Error:
// Unable to obtain the private folder for the <what>", the folder's refusal,
// the resource's or the write's).
using MissingReport = void (*)(const char* fileName, const char* path);
int OpenPrivateResource(const char* fileName, const char* resourceName, const char* what, MissingReport reportMissing,
                        char* path, std::size_t capacity);

// Whether path names a file of the source image, which is only read: then
// "Error: '<path>' is part of the source image" is printed, nothing at the
// name is touched, and the run must end (SourceFileRefused stays true).
bool RefuseSourceFile(const char* path);
bool SourceFileRefused();
