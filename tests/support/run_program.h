// Runs a built program as a child process, the way a user's shell would, and
// collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;      // the exit code, or 128 + signal number when a signal ended it
    std::string output;       // standard output and standard error, as written
    std::string unreadInput;  // what the program left unread of its standard input
};

// arguments[0] is the program's path. environment entries ("NAME=value") are
// added to the current environment. input is fed to standard input, which
// then reaches its end; the working directory is workDir when not empty.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                      const std::vector<std::string>& environment = {}, const std::string& workDir = "");
