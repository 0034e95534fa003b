#include "scsi_test_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scsi/transport.h"

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    char name[] = "/tmp/scsi-out-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) Finish();
}

std::string StdoutCapture::Finish() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    std::string text;
    char chunk[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(file_);
    return text;
}

StdinFeed::StdinFeed(const std::string& text) {
    char name[] = "/tmp/scsi-in-XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "input not written";
    lseek(fd, 0, SEEK_SET);
    saved_ = dup(0);
    dup2(fd, 0);
    close(fd);
}

StdinFeed::~StdinFeed() {
    dup2(saved_, 0);
    close(saved_);
}

TempFolder::TempFolder() {
    char name[] = "/tmp/scsi-test-XXXXXX";
    path_ = mkdtemp(name);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const std::string& path) {
    saved_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

CurrentFolder::~CurrentFolder() { std::filesystem::current_path(saved_); }

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the listing's own descriptor
}

testlayer::Control* BindTestLayer(const TempFolder& folder, const std::string& script) {
    const std::string path = folder.File("layer.script");
    WriteTextFile(path, script);
    setenv("ORVEX_TEST_LAYER_SCRIPT", path.c_str(), 1);
    StdoutCapture discarded;
    if (!LoadAspiManager(true)) {
        ADD_FAILURE() << "test layer not bound: " << discarded.Finish();
        return nullptr;
    }
    auto control = reinterpret_cast<TestLayerControlFn>(dlsym(aspiBinding.libraryHandle, "TestLayerControl"));
    return control != nullptr ? control() : nullptr;
}

void UnbindTestLayer() {
    UnloadAspiManager();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
    senseInfo = SenseInfo{};
    requestWaitMilliseconds = kRequestWaitMilliseconds;
}

std::string SenseLine(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    char text[64];
    std::snprintf(text, sizeof text, " target 2 sense 0x%02X 0x%02X 0x%02X", key, asc, ascq);
    return text;
}

std::string Unflowed(const std::string& text) {
    std::string out = text;
    for (std::size_t at = out.find("\r\n"); at != std::string::npos && at + 2 < out.size(); at = out.find("\r\n", at))
        out.replace(at, 2, " ");
    return out;
}

bool MachineHasOpticalDrives() {
    glob_t found{};
    const bool any = glob("/dev/sr[0-9]*", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}
