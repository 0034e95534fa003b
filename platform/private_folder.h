// The per-user folder the program keeps the code it loads in. The folder is
// opened once and its files are reached only through that descriptor, so a
// name swapped, linked or planted between two steps is never what is used.
#pragma once

#include <cstddef>

#include "platform/fault.h"

// The private folder: $XDG_CACHE_HOME/orvex, else ~/.cache/orvex. False (the
// last error set) when no home is known or the path does not fit.
bool PrivateFolderPath(char* out, std::size_t capacity);

// Opens name in the folder for reading, never through a link; -1 (last
// error set) when it cannot be opened.
int OpenFileAt(int folder, const char* name);

// Whether the open file can only hold what this user wrote, and holds exactly
// these bytes: a regular file of this user's with no other name and no write
// access for anyone else, its content read through the descriptor.
bool OwnFileHolds(int fd, const void* data, std::size_t length);
// The same for a memory file: this user's, sealed against writes, growth,
// shrinking and further seals, holding exactly these bytes.
bool SealedFileHolds(int fd, const void* data, std::size_t length);

// A component carried as a resource that this platform keeps in the private
// folder (the internal ASPI layer, the MAC APE library), as OpenKeptResource
// leaves it.
struct KeptResource {
    int fd = -1;             // the checked file, open for LoadLibraryFromDescriptor; -1 on a fault
    bool rewritten = false;  // the kept file was missing or not as written, and a fresh one was written (or tried)
    bool inMemory = false;   // fd is a sealed memory file: the folder's file system is mounted noexec
    Fault fault = Fault::None;
};

// Returns fileName in the private folder open, with its path in path. The
// folder is created owner-only when missing (its parent too, when only that
// one level is missing), without following a link; one that belongs to
// another user or may be written by others is refused, never repaired, as
// someone else may have filled it; so is a link at the folder's name. The file there is kept when, opened
// without following a link, it is a regular file of this user's with no
// other name and exactly the resource's bytes; anything else is replaced by
// a fresh file of this user's alone written from the resource, then checked
// the same way. On a fault the last error holds the reason; a folder fault
// comes before any file is looked at, so path then names the folder's file.
// A folder whose file system is mounted noexec cannot hold code the loader
// maps: its file is kept and checked all the same (it stays what users see),
// and fd is then a sealed memory file of the resource's bytes, checked in
// turn; when none can be made the fault is Fault::PrivateFolderNoExec.
KeptResource OpenKeptResource(const char* fileName, const char* resourceName, char* path, std::size_t capacity);

// Test programs put a step here that runs after a kept file passed its checks
// and before its caller loads it, to change the folder in between; nullptr
// takes it out. The program itself never sets one.
using CheckedFileHook = void (*)(const char* path);
void SetCheckedFileHook(CheckedFileHook hook);
// Test programs make every memory file fail to be made (true), as a kernel
// or a sandbox that forbids them does, and allow them again (false).
void RefuseMemoryFiles(bool refuse);
