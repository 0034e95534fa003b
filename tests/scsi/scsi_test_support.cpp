/*
 * Binds the scriptable test layer through the program's own loader and undoes that binding, so the
 * SCSI tests can script a layer's answers. BindTestLayer must be paired with UnbindTestLayer,
 * which also resets the transport's shared sense record and wait.
 */
#include "scsi_test_support.h"

#include <dlfcn.h>
#include <glob.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "scsi/transport.h"

testlayer::Control* BindTestLayer(const ScratchDir& folder, const std::string& script) {
    const std::string path = folder.File("layer.script");
    WriteFileText(path, script);
    // The script path reaches the layer only through this variable, so it has to be set before
    // LoadAspiManager runs.
    setenv("ORVEX_TEST_LAYER_SCRIPT", path.c_str(), 1);
    StdoutCapture discarded;
    if (!LoadAspiManager(true)) {
        // The loader's captured output goes into the failure message.
        ADD_FAILURE() << "test layer not bound: " << discarded.Finish();
        return nullptr;
    }
    auto control = reinterpret_cast<TestLayerControlFn>(dlsym(aspiBinding.libraryHandle, "TestLayerControl"));
    return control != nullptr ? control() : nullptr;
}

void UnbindTestLayer() {
    UnloadAspiManager();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
    // Both are globals that tests change, so they are put back to their starting values.
    senseInfo = SenseInfo{};
    requestWaitMilliseconds = kRequestWaitMilliseconds;
}

std::string SenseLine(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    char text[64];
    std::snprintf(text, sizeof text, " target 2 sense 0x%02X 0x%02X 0x%02X", key, asc, ascq);
    return text;
}

bool MachineHasOpticalDrives() {
    glob_t found{};
    const bool any = glob("/dev/sr[0-9]*", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}
