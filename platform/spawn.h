// Starting another program without waiting for it.
#pragma once

// Starts the program named by the first word of the command line (a path,
// not searched for), passing the other words as its arguments. No shell is
// involved; the outcome is not reported and the program is not waited for.
void StartProgram(const char* commandLine);
