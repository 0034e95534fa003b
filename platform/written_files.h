// A file already written: how much it holds, and bytes set again in place
// (a header whose sizes were written before the data was known).
#pragma once

#include <cstddef>
#include <cstdint>

// Opens a file the run has written and closed, to set bytes of it again:
// for reading and writing, and only when a regular file of its own (one
// name) is at the name; a link, a second name of a file or anything else is
// refused and left as it is. Returns the descriptor (close it with
// CloseWrittenFile), or -1 with the last error set.
int OpenWrittenFile(const char* path);
// Reads exactly length bytes at offset. False (last error set) when fewer are there.
bool ReadFileBytesAt(int fd, std::uint64_t offset, void* data, std::size_t length);
// The size of the open file. False (last error set) when it cannot be read.
bool WrittenFileSize(int fd, std::uint64_t& size);
// Writes all bytes at offset, leaving the file position where it was. False
// (last error set) when any of them could not be written.
bool RewriteFileBytes(int fd, std::uint64_t offset, const void* data, std::size_t length);
