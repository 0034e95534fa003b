// Whole-file operations shared by provisioning, the session flow and the encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault.h"

// The size of a regular file, or 0 when it cannot be opened or its size
// cannot be read (a folder or a device counts as unreadable).
std::uint64_t FileSizeOrZero(const char* path);
// When the file at path was last modified, in seconds since 1970 (UTC).
// False (last error set) when it cannot be read.
bool FileModifiedTime(const char* path, std::int64_t& seconds);
// Creates (or truncates) the file and writes all bytes. Fault::CannotCreate
// or Fault::CannotWrite (the last error set) on failure, else Fault::None.
Fault WriteWholeFile(const char* path, const void* data, std::size_t length);
// Fills a file just created for writing with all bytes and closes it; fd is
// -1 (the last error set) when the file could not be created. Returns as
// WriteWholeFile does.
Fault FillCreatedFile(int fd, const void* data, std::size_t length);
// Removes a file; a file that is not there counts as removed.
bool RemoveFileIfPresent(const char* path);

// A file of the image written from start to end (track files, cue sheets,
// the TOC listing): created, or emptied when it is a regular file of its own,
// with the sequential-access hint; anything else at the name (a link, a
// second name of a file, a FIFO, a device) is refused and left as it is (see
// OpenImageFile). Returns the descriptor, or -1 with the last error set.
int CreateFileForWriting(const char* path);
// A whole file of the image: CreateFileForWriting, then all bytes; returns as
// WriteWholeFile does.
Fault WriteImageFile(const char* path, const void* data, std::size_t length);
// Writes all bytes; false (last error set) when any of them could not be
// written, also after part of them was.
bool WriteToFile(int fd, const void* data, std::size_t length);
// Closes a descriptor from CreateFileForWriting; -1 is ignored. False (last
// error set) when the close reports a failure of a delayed write.
bool CloseWrittenFile(int fd);

// What stands at a path that was opened: a regular file, or what else it is.
enum class FileKind : std::uint8_t { Regular, Folder, Fifo, Device, Other };

// A file read back from its start (a track file hashed once it is complete):
// a regular file only. Returns the descriptor, or -1 with the last error set.
int OpenFileForReading(const char* path);
// The same; when something other than a regular file stands at the path,
// kind says what it is (else it stays Regular, the open itself failed).
int OpenFileForReading(const char* path, FileKind& kind);
// Reads up to length bytes; the count read (0 at the end), or -1 with the last error set.
long long ReadFromFile(int fd, void* out, std::size_t length);
// Closes a descriptor from OpenFileForReading; -1 is ignored.
void CloseReadFile(int fd);
