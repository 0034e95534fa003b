// A program run by a benchmark: timed by the wall clock and by its own CPU
// time, with its peak memory.
#pragma once

#include <string>
#include <vector>

struct Outcome {
    bool ok = false;        // exit status 0
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user and system time of the process
    long maxRssKb = 0;
};

// Runs arguments[0] (looked up on PATH when it has no slash) in workDir with
// standard input from /dev/null and its output, standard error included,
// going to outputPath. extraEnv entries ("NAME=value") come after this
// process's own environment.
Outcome Run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv,
            const std::string& workDir, const std::string& outputPath);
