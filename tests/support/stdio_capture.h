// Standard output and input of the code under test, redirected at the
// descriptor level through unlinked temporary files: output written with
// write(2) is caught as well as stdio, and a file, unlike a pipe, never fills
// up when the code under test writes much.
#pragma once

#include <string>

namespace testsupport {

// Collects what the code under test writes to standard output until Finish
// (or the end of the object) puts the real output back.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // The text written since the capture began; empty once finished.
    std::string Finish();

private:
    int saved_ = -1;
    int file_ = -1;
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
