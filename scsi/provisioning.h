// Writing the internal ASPI layer out of the program's resources before it is loaded.
#pragma once

#include <cstddef>

#include "scsi/transport.h"

// The family the layer files are chosen for: Linux, unless a test injected another.
OsFamily RunningOsFamily();
// Tests stand in another family and, for Windows 9x, its SYSTEM folder
// (nullptr: the folder cannot be obtained). Undone by InjectOsFamily(OsFamily::Linux, nullptr).
void InjectOsFamily(OsFamily family, const char* systemFolder);

// The per-user folder the internal layer is kept in:
// $XDG_CACHE_HOME/orvex, else ~/.cache/orvex. False when no home is known
// or the path does not fit.
bool PrivateFolderPath(char* out, std::size_t capacity);

// Components carried as resources that this platform keeps in the private
// folder (the internal ASPI layer, the MAC APE library) share these steps.
// The path of fileName in the private folder, which is created owner-only
// when missing. False after "Error: Unable to obtain the private folder for
// the <what>" or "Error: Cannot create the private folder '<folder>'".
bool PreparePrivateTarget(char* target, std::size_t capacity, const char* fileName, const char* what);
// Ends the hold on the private folder that a successful PreparePrivateTarget
// takes until its file has been checked and, if need be, written.
void ReleasePrivateFolder();
// Whether the file holds exactly the bytes of the resource (type "BIN").
bool MatchesResource(const char* path, const char* resourceName);
// Writes the resource (type "BIN") as a fresh file in place of whatever had
// the name. False after its message.
bool WriteFreshFromResource(const char* path, const char* resourceName);

// Makes sure the layer file of the running family is present (writing it
// from the resources when it is not) and names it in aspiBinding. Prints
// "Verifying ASPI Support..." and whatever it finds missing.
bool ProvisionAspiFiles();
