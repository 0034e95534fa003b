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
// folder (the internal ASPI layer, the MAC APE library) are loaded only as
// this program wrote and checked them. Returns fileName in the private folder
// open for LoadLibraryFromDescriptor, with its path as messages show it in
// path. The file there is kept when, opened without following a link, it is
// a regular file of this user's with no other name and exactly the
// resource's bytes; anything else is reported through reportMissing and
// replaced by a fresh file written from the resource, then checked the same
// way. -1 after its message ("Error: Unable to obtain the private folder for
// the <what>", the folder's refusal, the resource's or the write's).
using MissingReport = void (*)(const char* fileName, const char* path);
int OpenPrivateResource(const char* fileName, const char* resourceName, const char* what, MissingReport reportMissing,
                        char* path, std::size_t capacity);
// Test programs put a step here that runs after a kept file passed its checks
// and before its caller loads it, to change the folder in between; nullptr
// takes it out. The program itself never sets one.
using CheckedFileHook = void (*)(const char* path);
void SetCheckedFileHook(CheckedFileHook hook);

// Makes sure the layer file of the running family is present (writing it
// from the resources when it is not) and names it in aspiBinding. Prints
// "Verifying ASPI Support..." and whatever it finds missing. The private
// folder's layer is also left open, checked, for TakeProvisionedLayer.
bool ProvisionAspiFiles();
// The layer file the last ProvisionAspiFiles checked in the private folder,
// open; the caller owns it from now on. -1 when there is none.
int TakeProvisionedLayer();
