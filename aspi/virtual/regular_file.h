// The files a virtual disc is made of come from the user's cue sheets and
// profiles: each must be a regular file. They are opened without waiting, so
// a FIFO named by mistake is refused at once instead of blocking the open for
// ever, and text files are read within a bound, so a huge or endless file is
// refused after a bounded read.
#pragma once

#include <cstddef>
#include <string>

namespace vdrive {

// The most a cue sheet or a drive profile may hold.
constexpr std::size_t kTextFileLimit = std::size_t(1) << 20;

// Opens `path` read-only (following links) and checks that it is a regular
// file. False with the reason in `error`, nothing left open.
bool OpenRegularFile(const std::string& path, int& fd, std::string& error);

// Reads a whole regular file of at most kTextFileLimit bytes into `text`.
// Reading stops at one byte more: a file that holds more is refused.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace vdrive
