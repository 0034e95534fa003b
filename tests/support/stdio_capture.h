// Standard output, error and input of the code under test, redirected at the
// descriptor level through unlinked temporary files: output written with
// write(2) is caught as well as stdio, and a file, unlike a pipe, never fills
// up when the code under test writes much.
#pragma once

#include <string>

namespace testsupport {

// Collects what the code under test writes to one of the process's output
// descriptors until Finish (or the end of the object) puts the real one back.
class OutputCapture {
public:
    explicit OutputCapture(int descriptor);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    // The text written since the capture began; empty once finished.
    std::string Finish();

private:
    int descriptor_;
    int saved_ = -1;
    int file_ = -1;
};

// Standard output (stdio's buffer flushed on both ends).
class StdoutCapture : public OutputCapture {
public:
    StdoutCapture();
};

// Standard error.
class StderrCapture : public OutputCapture {
public:
    StderrCapture();
};

// Puts text on standard input for the code under test; the real input comes
// back at the end of the object.
class StdinFeed {
public:
    explicit StdinFeed(const std::string& text);
    ~StdinFeed();
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

private:
    int saved_ = -1;
};

}  // namespace testsupport
