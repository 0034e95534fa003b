// Writing the internal ASPI layer out of the program's resources before it is loaded.
#pragma once

#include <cstddef>

#include "scsi/transport.h"

// The family the layer files are chosen for: Linux, unless a test injected another.
OsFamily RunningOsFamily();
// Tests stand in another family and, for Windows 9x, its SYSTEM folder
// (nullptr: the folder cannot be obtained). Undone by InjectOsFamily(OsFamily::Linux, nullptr).
void InjectOsFamily(OsFamily family, const char* systemFolder);

// Makes sure the layer file of the running family is present (writing it
// from the resources when it is not) and names it in aspiBinding. Prints
// "Verifying ASPI Support..." and whatever it finds missing. The private
// folder's layer is also left open, checked, for TakeProvisionedLayer.
bool ProvisionAspiFiles();
// The same for the virtual drive that serves a disc image (/IMAGE=), kept in
// the private folder beside the Linux layer and left open, checked, for
// TakeProvisionedLayer.
bool ProvisionImageLayer();
// The layer file the last ProvisionAspiFiles checked in the private folder,
// open; the caller owns it from now on. -1 when there is none.
int TakeProvisionedLayer();
