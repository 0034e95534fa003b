// A file already written: how much it holds, and bytes set again in place
// (a header whose sizes were written before the data was known).
#pragma once

#include <cstddef>
#include <cstdint>

// The size of the open file. False (last error set) when it cannot be read.
bool WrittenFileSize(int fd, std::uint64_t& size);
// Writes all bytes at offset, leaving the file position where it was. False
// (last error set) when any of them could not be written.
bool RewriteFileBytes(int fd, std::uint64_t offset, const void* data, std::size_t length);
