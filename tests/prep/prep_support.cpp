/*
 * Binds a device layer library for one test and unbinds it when the object goes out of scope. Each
 * constructor writes its input into a scratch folder, points an environment variable at that file,
 * and then loads the layer through BindAspiLayer with its console output captured. Both types work
 * on the same global binding, drive address and sense state.
 */
#include "tests/prep/prep_support.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "scsi/drive_scan.h"
#include "scsi/transport.h"
#include "tests/support/stdio_capture.h"

namespace prep {

namespace {

bool BindLayerFile(const char* path) {
    // The layer is loaded from path but registered under the fixed library name; the captured
    // output is reported only when binding fails.
    std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
    std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", path);
    testsupport::StdoutCapture discarded;
    const bool bound = BindAspiLayer();
    const std::string said = discarded.Finish();
    if (!bound) ADD_FAILURE() << "layer not bound: " << said;
    // Resets the drive address to 0:0:0 and clears sense data whether or not binding worked, so
    // every test starts from the same state.
    driveAddress = DriveAddress{0, 0, 0};
    senseInfo = SenseInfo{};
    return bound;
}

}  // namespace

VirtualDrive::VirtualDrive(const std::string& profile) {
    // 300 sectors of 2048 bytes (614400 bytes), which the cue sheet describes as one Mode 1 data
    // track.
    folder_.Write("Disc.iso", std::string(300 * 2048, '\x5A'));
    folder_.Write("Disc.cue", "FILE \"Disc.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    // An empty profile writes no Disc.drive file at all.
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
    // Without a bound layer there is no library handle to search, so control stays null.
    if (!BindLayerFile(TEST_LAYER_PATH)) return;
    auto find = reinterpret_cast<TestLayerControlFn>(dlsym(aspiBinding.libraryHandle, "TestLayerControl"));
    if (find != nullptr) control = find();
}

ScriptedDrive::~ScriptedDrive() {
    UnloadAspiManager();
    unsetenv("ORVEX_TEST_LAYER_SCRIPT");
    // The sense state is cleared as well, because a script may have left sense data behind.
    senseInfo = SenseInfo{};
}

}  // namespace prep
