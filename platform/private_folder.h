// The per-user folder the program keeps the code it loads in. The folder is
// opened once and its files are reached only through that descriptor, so a
// name swapped, linked or planted between two steps is never what is used.
#pragma once

#include <cstddef>

// Opens the folder, creating it owner-only when it is missing (its parent
// too, when only that one level is missing), without following a link. It
// must belong to this user and be writable by no one else; a folder that is
// not is refused, never repaired, as someone else may have filled it.
// Returns the descriptor, or -1 after "Error: Cannot create the private
// folder '<path>'", "Error: The private folder '<path>' belongs to another
// user" or "Error: The private folder '<path>' may be written by other users".
int OpenPrivateFolder(const char* path);

// Opens name in the folder for reading, never through a link; -1 (last
// error set) when it cannot be opened.
int OpenFileAt(int folder, const char* name);

// Whether the open file can only hold what this user wrote, and holds exactly
// these bytes: a regular file of this user's with no other name and no write
// access for anyone else, its content read through the descriptor.
bool OwnFileHolds(int fd, const void* data, std::size_t length);

// A fresh file at name written by this program: whatever had the name is
// removed, the file is created anew (never through a link) for this user
// alone and filled with the bytes. Returns it open for reading, or -1 after
// "Error: Cannot create '<shownPath>' file for writing" or "Error: Write
// operation on '<shownPath>' failed".
int WriteFreshFileAt(int folder, const char* name, const char* shownPath, const void* data, std::size_t length);
