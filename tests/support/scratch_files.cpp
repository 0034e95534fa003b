/*
 * Test helpers for the file system: a scratch folder that removes itself, a guard that changes the
 * current folder and changes it back, whole-file reads and writes, and sorted folder listings.
 * Setup failures that nothing can recover from go through GiveUp, which prints to standard error
 * and ends the process with status 2. FolderFiles builds on FolderTree and ReadFileBytes. It gives
 * a form of a folder's contents that drops the run-specific lines of logs, so two folders can be
 * compared. OpenDescriptorCount builds on FolderNames.
 */
#include "tests/support/scratch_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <utility>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void GiveUp(const std::string& what, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), reason.c_str());
    std::exit(2);
}

}  // namespace

ScratchDir::ScratchDir(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        std::error_code error;
        base = fs::temp_directory_path(error).string();
        if (error) GiveUp("no temporary folder", error.message());
    }
    // mkdtemp rewrites the six trailing X characters in place, which is why the pattern goes
    // through data() and is then kept as the path.
    std::string pattern = base + "/orvex-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) GiveUp("no scratch folder in " + base, std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // A moved-from object has an empty path, so only the current owner removes the folder; removal
    // errors are ignored because a destructor has no way to report them.
    if (path_.empty() || kept_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), kept_(other.kept_) {}

// The folder held so far passes to a temporary, which removes it (unless kept) when this block
// ends; only then is the other object's path taken over, leaving the other with an empty path.
ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        ScratchDir gone(std::move(*this));
        path_ = std::exchange(other.path_, std::string());
        kept_ = other.kept_;
    }
    return *this;
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
    if (!WriteFileText(File(name), bytes)) GiveUp("not written", File(name));
}

void ScratchDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    if (!WriteFileBytes(File(name), bytes)) GiveUp("not written", File(name));
}

// The previous folder is recorded first; failing to read it or to change folders ends the process,
// since later steps would otherwise work in the wrong folder.
CurrentFolder::CurrentFolder(const std::string& path) {
    std::error_code error;
    saved_ = fs::current_path(error).string();
    if (!error) fs::current_path(path, error);
    if (error) GiveUp("cannot change to " + path, error.message());
}

// Failing to change back also ends the process, as every later test would start in the wrong
// folder.
CurrentFolder::~CurrentFolder() {
    std::error_code error;
    fs::current_path(saved_, error);
    if (error) GiveUp("cannot change back to " + saved_, error.message());
}

namespace {

// The whole file in blocks, into any byte container: byte by byte through a
// stream took seconds for a ripped WAV in the sanitizer builds, whose test
// code runs unoptimised. Files of no known size (FIFOs, /proc) read as well.
template <typename Bytes>
Bytes ReadWhole(const std::string& path) {
    Bytes bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    // The container grows by one 64 KiB block, fread fills what it can, and the container is cut
    // back to what was read. A short read ends the loop, so a file of exactly 65,536 bytes takes a
    // second, empty read. A read error looks like end of file and keeps what was read so far.
    constexpr std::size_t kBlock = 1 << 16;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + kBlock);
        const std::size_t got = std::fread(bytes.data() + had, 1, kBlock, in);
        bytes.resize(had + got);
        if (got < kBlock) break;
    }
    std::fclose(in);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) { return ReadWhole<std::vector<std::uint8_t>>(path); }

std::string ReadFileText(const std::string& path) { return ReadWhole<std::string>(path); }

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

bool WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return out.good();
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

int UnlinkedTemporaryFile() {
    std::error_code error;
    std::string name = (fs::temp_directory_path(error) / "orvex-test-XXXXXX").string();
    const int fd = error ? -1 : mkstemp(name.data());
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // An error at opening or at any step ends the loop, keeping the names gathered up to then.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FolderTree(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        paths.push_back(it->path().lexically_relative(folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A dump log or its JSON twin without the lines that tell the run itself.
std::vector<std::uint8_t> WithoutRunFacts(const std::vector<std::uint8_t>& bytes, bool json) {
    static const char* const kLogFacts[] = {"Rip started ", "Command line ", "  Layer ", "  Image "};
    static const char* const kJsonFacts[] = {"\"started\":", "\"command_line\":", "\"layer\":", "\"image\":"};
    std::vector<std::uint8_t> kept;
    std::size_t at = 0;
    // The bytes are split after each newline, which stays with its line; a final line without a
    // newline is kept as it is.
    while (at < bytes.size()) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        if (end < bytes.size()) ++end;
        const std::string line(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
        // JSON lines are matched after their leading spaces, so a key matches at any nesting
        // depth; log lines must begin with the phrase itself, its indentation included, as with "
        // Layer ".
        const std::size_t text = json ? line.find_first_not_of(' ') : 0;
        bool fact = false;
        for (const char* start :
             json ? std::span<const char* const>(kJsonFacts) : std::span<const char* const>(kLogFacts))
            fact |= text != std::string::npos && line.compare(text, std::strlen(start), start) == 0;
        if (!fact) kept.insert(kept.end(), line.begin(), line.end());
        at = end;
    }
    return kept;
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const std::string& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : FolderTree(folder)) {
        const std::string path = folder + "/" + name;
        // Anything that is not a regular file, a link included, gets an entry with no bytes, so
        // that its presence still counts when two folders are compared.
        if (!fs::is_regular_file(fs::symlink_status(path))) {
            files[name] = {};
            continue;
        }
        const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
        const bool log = EndsWith(name, ".log"), json = EndsWith(name, ".json");
        files[name] = log || json ? WithoutRunFacts(bytes, json) : bytes;
    }
    return files;
}

std::size_t OpenDescriptorCount() {
    // The listing holds one descriptor of its own while it reads the folder.
    const std::size_t listed = FolderNames("/proc/self/fd").size();
    return listed > 0 ? listed - 1 : 0;
}

}  // namespace testsupport
