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
#include <iterator>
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
    std::string pattern = base + "/orvex-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) GiveUp("no scratch folder in " + base, std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty() || kept_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), kept_(other.kept_) {}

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

CurrentFolder::CurrentFolder(const std::string& path) {
    std::error_code error;
    saved_ = fs::current_path(error).string();
    if (!error) fs::current_path(path, error);
    if (error) GiveUp("cannot change to " + path, error.message());
}

CurrentFolder::~CurrentFolder() {
    std::error_code error;
    fs::current_path(saved_, error);
    if (error) GiveUp("cannot change back to " + saved_, error.message());
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

std::size_t OpenDescriptorCount() {
    // The listing holds one descriptor of its own while it reads the folder.
    const std::size_t listed = FolderNames("/proc/self/fd").size();
    return listed > 0 ? listed - 1 : 0;
}

}  // namespace testsupport
