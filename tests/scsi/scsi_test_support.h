// Shared pieces of the SCSI tests: output capture, typed input, temporary
// folders, and binding the scriptable test layer.
#pragma once

#include <cstdint>
#include <string>

#include "aspi/testlayer/test_layer.h"

// Collects what the code under test writes to standard output.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string Finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

// Puts text on standard input for the code under test; restored on destruction.
class StdinFeed {
public:
    explicit StdinFeed(const std::string& text);
    ~StdinFeed();

private:
    int saved_ = -1;
};

// A fresh folder per test, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the body with the current folder changed, then changes back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path);
    ~CurrentFolder();

private:
    std::string saved_;
};

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadWholeFile(const std::string& path);
int OpenDescriptorCount();

// Binds the test layer (as the system layer, found through the test
// program's run path) with this script; the loader's output is discarded.
// Returns its control block, or nullptr when binding failed.
testlayer::Control* BindTestLayer(const TempFolder& folder, const std::string& script);
// Unbinds and forgets the script, so the next test starts clean.
void UnbindTestLayer();

// A report line as composed, before the 80-column re-flow broke it at blanks:
// every line end but the last becomes a blank again.
std::string Unflowed(const std::string& text);

// Whether /dev/srN nodes exist: tests of a machine without drives skip then.
bool MachineHasOpticalDrives();

// The fixed-format sense bytes a CHECK CONDITION carries.
std::string SenseLine(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
