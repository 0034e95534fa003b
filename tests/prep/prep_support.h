// Binding a device layer for drive preparation: the virtual drive with a
// disc and a drive profile, or the scriptable test layer with a script.
#pragma once

#include <cstdint>
#include <string>

#include "aspi/testlayer/test_layer.h"

namespace prep {

// A fresh folder, removed with all it holds.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Collects what the code under test writes to standard output.
class Output {
public:
    Output();
    ~Output();
    std::string Take();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The virtual drive with a one-track data disc and the given profile text;
// unbound at the end.
class VirtualDrive {
public:
    explicit VirtualDrive(const std::string& profile);
    ~VirtualDrive();
    bool bound = false;

private:
    Folder folder_;
};

// The test layer with a script; control gives its records. Unbound at the end.
class ScriptedDrive {
public:
    explicit ScriptedDrive(const std::string& script);
    ~ScriptedDrive();
    testlayer::Control* control = nullptr;

private:
    Folder folder_;
};

std::uint16_t Be16(const std::uint8_t* p);

}  // namespace prep
