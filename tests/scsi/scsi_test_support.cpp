#include "scsi_test_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <glob.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "scsi/transport.h"

int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the listing's own descriptor
}

testlayer::Control* BindTestLayer(const ScratchDir& folder, const std::string& script) {
    const std::string path = folder.File("layer.script");
    WriteFileText(path, script);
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
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();
         at = text.find("\r\n", from)) {
        out.append(text, from, at - from);
        out += ' ';
        from = at + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool MachineHasOpticalDrives() {
    glob_t found{};
    const bool any = glob("/dev/sr[0-9]*", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}
