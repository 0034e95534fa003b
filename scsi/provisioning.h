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

// Makes sure the layer file of the running family is present (writing it
// from the resources when it is not) and names it in aspiBinding. Prints
// "Verifying ASPI Support..." and whatever it finds missing.
bool ProvisionAspiFiles();
