// The files a virtual disc is made of come from the user's cue sheets and
// profiles: each must be a regular file. They are opened without waiting, so
// a FIFO named by mistake is refused at once instead of blocking the open for
// ever, and text files are read within a bound, so a huge or endless file is
// refused after a bounded read. A sheet may come with a downloaded image: the
// files it names are reached only beneath the sheet's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class BeneathOpen : std::uint8_t {
    Opened,   // `fd` is the regular file, open for reading
    Outside,  // the name, or a link on its way, leads out of the folder
    Missing,  // no such file (ENOENT)
    Refused,  // anything else; the reason is in `error`
};

// Opens the regular file `name` (relative, '/' between folders) beneath the
// folder open as `folder`, following links only while they stay beneath it:
// an absolute name, a ".." above the folder or a link that leads out (or to
// a /proc magic link) is Outside. Uses openat2 with RESOLVE_BENEATH; where
// the kernel has no openat2 or a sandbox forbids it, the walk below.
BeneathOpen OpenRegularFileBeneath(int folder, const std::string& name, int& fd, std::string& error);

// The same confinement done one component at a time with O_NOFOLLOW, links
// read and resolved by hand (at most 40, as the kernel allows).
BeneathOpen OpenRegularFileBeneathByWalk(int folder, const std::string& name, int& fd, std::string& error);

}  // namespace vdrive
