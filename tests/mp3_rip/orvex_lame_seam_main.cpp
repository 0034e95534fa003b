// A test build of orvex: the same program, except that the LAME library it
// loads can be named by ORVEX_TEST_LAME_LIBRARY, so a test can see a run meet
// a library that does not load (the system loader would otherwise find the
// installed one whatever the library path says). The program itself reads
// no environment variable.
#include <cstdlib>

#include "frame/command_line.h"
#include "output/mp3_encoding.h"
#include "session/session.h"

int main(int argc, char** argv) {
    const char* library = std::getenv("ORVEX_TEST_LAME_LIBRARY");
    if (library != nullptr) lameLibraryName = library;
    static char* entries[kMaxArguments + 1];
    const int count = SplitCommandLine(argc, argv, entries);
    return RunRipSession(count, entries);
}
