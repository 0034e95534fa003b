#include "tests/support/stdio_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// An open file that has no name any more: it goes away with its descriptor.
int UnlinkedTemporaryFile() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvex-stdio-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file for standard input or output";
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

}  // namespace

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    file_ = UnlinkedTemporaryFile();
    if (file_ < 0) return;
    saved_ = dup(STDOUT_FILENO);
    dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) Finish();
    if (file_ >= 0) close(file_);
}

std::string StdoutCapture::Finish() {
    std::string text;
    if (saved_ < 0) return text;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(file_);
    file_ = -1;
    return text;
}

StdinFeed::StdinFeed(const std::string& text) {
    const int fd = UnlinkedTemporaryFile();
    if (fd < 0) return;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "input not written";
    lseek(fd, 0, SEEK_SET);
    saved_ = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
}

StdinFeed::~StdinFeed() {
    if (saved_ < 0) return;
    dup2(saved_, STDIN_FILENO);
    close(saved_);
}

}  // namespace testsupport
