// Scratch folders, whole-file reads and writes, and folder listings for the
// tests and the benchmarks alike (no test framework needed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder of its own in `parent`, or in the system's temporary folder
// ($TMPDIR, else /tmp) when `parent` is empty; removed with all it holds at
// the end of the object, once: it can be moved, never copied. A folder that
// cannot be made ends the process with a message and status 2, since nothing
// run after it could be trusted.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& parent = "");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes the file `name` in the folder; one that cannot be written ends
    // the process as a folder that cannot be made does.
    void Write(const std::string& name, const std::string& bytes) const;
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // Leaves the folder in place at the end (what a failed run left, for a look).
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Makes `path` the current folder; the previous one is current again at the
// end of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::string saved_;
};

// A scratch folder that is the current folder while the object lives; the
// previous folder is current again before the scratch folder goes.
struct CurrentScratchDir {
    ScratchDir dir;
    CurrentFolder current{dir.path()};
    const std::string& path() const { return dir.path(); }
};

// Whole file as bytes / as text; an empty result when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// Creates or replaces the file with exactly these bytes; false when it cannot.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool WriteFileText(const std::string& path, const std::string& text);
bool PathExists(const std::string& path);

// An open file in the system's temporary folder that has no name any more:
// it goes away with its descriptor. -1 when none can be made.
int UnlinkedTemporaryFile();

// The names in a folder, sorted, without "." and ".."; empty when it cannot
// be read.
std::vector<std::string> FolderNames(const std::string& folder);
// Every path below a folder (folders too, links not followed), relative to
// it, sorted.
std::vector<std::string> FolderTree(const std::string& folder);
// Every path below a folder with its bytes (folders and other non-files with
// none). The lines of a dump log (.log) and its JSON twin (.json) that tell
// the run itself (its start time, command line, layer and image) are left out,
// so that two runs of the same rip by other routes compare equal.
std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const std::string& folder);
// How many descriptors this process holds open.
std::size_t OpenDescriptorCount();

}  // namespace testsupport
