// Shared pieces of the SCSI tests: binding the scriptable test layer, and the
// texts reports are compared with. Output capture, typed input, scratch
// folders, descriptor counts and re-flowed text come from tests/support.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/console_text.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stdio_capture.h"
#include "tests/testlayer/test_layer.h"

using testsupport::CurrentFolder;
using testsupport::ReadFileText;
using testsupport::ScratchDir;
using testsupport::StdinFeed;
using testsupport::StdoutCapture;
using testsupport::WriteFileText;

using testsupport::OpenDescriptorCount;
using testsupport::Unflowed;

// Binds the test layer (as the system layer, found through the test
// program's run path) with this script; the loader's output is discarded.
// Returns its control block, or nullptr when binding failed.
testlayer::Control* BindTestLayer(const ScratchDir& folder, const std::string& script);
// Unbinds and forgets the script, so the next test starts clean.
void UnbindTestLayer();

// Whether /dev/srN nodes exist: tests of a machine without drives skip then.
bool MachineHasOpticalDrives();

// The fixed-format sense bytes a CHECK CONDITION carries.
std::string SenseLine(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
