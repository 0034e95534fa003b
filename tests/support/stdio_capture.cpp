/*
 * Points a standard descriptor at an unlinked temporary file with dup2, keeping a dup of the
 * original so it can be put back. Output captures flush stdio on both switches, so buffered text
 * lands on the side it was written for. Finish restores the descriptor, rewinds the file and reads
 * it all. When no temporary file can be made, a gtest failure is added and the descriptor is left
 * alone.
 */
#include "tests/support/stdio_capture.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_files.h"

namespace testsupport {
namespace {

// A file for the text, or a test failure.
int TextFile() {
    const int fd = UnlinkedTemporaryFile();
    if (fd < 0) ADD_FAILURE() << "no temporary file for standard input or output";
    return fd;
}

void FlushStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

OutputCapture::OutputCapture(int descriptor) : descriptor_(descriptor) {
    FlushStdio();
    file_ = TextFile();
    if (file_ < 0) return;
    saved_ = dup(descriptor_);
    dup2(file_, descriptor_);
}

OutputCapture::~OutputCapture() {
    // Finish runs here only when the test never called it, and its text is dropped.
    if (saved_ >= 0) Finish();
    if (file_ >= 0) close(file_);
}

std::string OutputCapture::Finish() {
    std::string text;
    if (saved_ < 0) return text;
    FlushStdio();
    dup2(saved_, descriptor_);
    close(saved_);
    saved_ = -1;
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(file_);
    file_ = -1;
    return text;
}

StdoutCapture::StdoutCapture() : OutputCapture(STDOUT_FILENO) {}

StderrCapture::StderrCapture() : OutputCapture(STDERR_FILENO) {}

StdinFeed::StdinFeed(const std::string& text) {
    const int fd = TextFile();
    if (fd < 0) return;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "input not written";
    lseek(fd, 0, SEEK_SET);
    saved_ = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    // The feed's own descriptor can be closed: standard input now refers to the same open file,
    // already rewound to its start.
    close(fd);
}

StdinFeed::~StdinFeed() {
    if (saved_ < 0) return;
    dup2(saved_, STDIN_FILENO);
    close(saved_);
}

}  // namespace testsupport
