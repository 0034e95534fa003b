/*
 * Splits the command line into entries and returns the rip session's result.
 */
#include "frame/command_line.h"
#include "session/session.h"

int main(int argc, char** argv) {
    static char* entries[kMaxArguments + 1];
    const int count = SplitCommandLine(argc, argv, entries);
    return RunRipSession(count, entries);
}
