#include "tests/prep/prep_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "scsi/drive_scan.h"
#include "scsi/transport.h"

namespace prep {

Folder::Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-prep-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void Folder::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary);
    out << bytes;
}

Output::Output() {
    std::fflush(stdout);
    char name[] = "/tmp/orvex-prep-out-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
}

Output::~Output() {
    if (saved_ >= 0) Take();
}

std::string Output::Take() {
    std::string text;
    if (saved_ < 0) return text;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(file_);
    return text;
}

namespace {

bool BindLayerFile(const char* path) {
    std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
    std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", path);
    Output discarded;
    const bool bound = BindAspiLayer();
    const std::string said = discarded.Take();
    if (!bound) ADD_FAILURE() << "layer not bound: " << said;
    driveAddress = DriveAddress{0, 0, 0};
    senseInfo = SenseInfo{};
    return bound;
}

}  // namespace

VirtualDrive::VirtualDrive(const std::string& profile) {
    folder_.Write("Disc.iso", std::string(300 * 2048, '\x5A'));
    folder_.Write("Disc.cue", "FILE \"Disc.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    if (!profile.empty()) folder_.Write("Disc.drive", profile);
    setenv("ORVEX_VIRTUAL_DISC", folder_.File("Disc.cue").c_str(), 1);
    bound = BindLayerFile(VIRTUAL_LAYER_PATH);
}

VirtualDrive::~VirtualDrive() {
    UnloadAspiManager();
    unsetenv("ORVEX_VIRTUAL_DISC");
}

ScriptedDrive::ScriptedDrive(const std::string& script) {
    folder_.Write("layer.script", script);
    setenv("ORVEX_TEST_LAYER_SCRIPT", folder_.File("layer.script").c_str(), 1);
    if (!BindLayerFile(TEST_LAYER_PATH)) return;
    auto find = reinterpret_cast<TestLayerControlFn>(dlsym(aspiBinding.libraryHandle, "TestLayerControl"));
    if (find != nullptr) control = find();
}

ScriptedDrive::~ScriptedDrive() {
    UnloadAspiManager();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
    senseInfo = SenseInfo{};
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace prep
