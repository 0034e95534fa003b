// The argument array. The shell has already split the command line, so the
// array is built from argv with the same contract: one heap copy of every
// argument, rewritable in place, at most 128 entries (the program name and
// 127 arguments), then a null entry.
#pragma once

constexpr int kMaxArguments = 128;

// Returns the count (0 when the copy cannot be had) and fills entries[0..count], entries[count] = nullptr.
int SplitCommandLine(int argc, char** argv, char* (&entries)[kMaxArguments + 1]);
