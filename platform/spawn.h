// Starting another program without waiting for it.
#pragma once

// Starts the program named by the first word of the command line, passing the
// other words as its arguments. The name is a path and is never searched for:
// a bare name is the file of that name in the current folder, not one found
// through PATH. No shell is involved. The program starts with no signal
// blocked or ignored, whatever this one blocks or ignores. The outcome is not
// reported and the program is not waited for.
void StartProgram(const char* commandLine);
