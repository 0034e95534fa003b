// Runs a piece of the program in a child process that has no controlling
// terminal, and observes every program that piece started: whether one was
// started, how it ended, and that it and everything it started in turn ended.
#pragma once

#include <functional>
#include <string>

#include "tests/support/scratch_files.h"

using testsupport::FolderNames;
using testsupport::ReadFileText;
using testsupport::ScratchDir;
using testsupport::WriteFileText;

struct ChildRun {
    bool reported = false;    // the child ran the body and reported back
    bool hadTerminal = true;  // /dev/tty could be opened in the child
    bool bodyResult = false;  // what the body returned
    bool started = false;     // the body started a program of its own
    int startedStatus = -1;   // its exit status; -1 unless it ended through exit
    bool allEnded = false;    // the child, the program and anything it started ended in time
    std::string output;       // standard output and error of all of them
};

// Forks a child in a session of its own (no controlling terminal), with its
// current folder changed to `folder`, standard input /dev/null and its output
// collected. It runs `body`, then waits (bounded) for a program the body
// started. Everything started inherits a descriptor whose end tells that all
// of them ended.
ChildRun RunWithoutTerminal(const std::string& folder, const std::function<bool()>& body);
