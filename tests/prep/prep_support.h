// Binding a device layer for drive preparation: the virtual drive with a
// disc and a drive profile, or the scriptable test layer with a script.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/scratch_files.h"
#include "tests/testlayer/test_layer.h"

namespace prep {

// The virtual drive with a one-track data disc and the given profile text;
// unbound at the end.
class VirtualDrive {
public:
    explicit VirtualDrive(const std::string& profile);
    ~VirtualDrive();
    bool bound = false;

private:
    testsupport::ScratchDir folder_;
};

// The test layer with a script; control gives its records. Unbound at the end.
class ScriptedDrive {
public:
    explicit ScriptedDrive(const std::string& script);
    ~ScriptedDrive();
    testlayer::Control* control = nullptr;

private:
    testsupport::ScratchDir folder_;
};

}  // namespace prep
