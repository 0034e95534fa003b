/*
 * Copies up to kMaxArguments arguments into one heap block, with each entry pointing at its own
 * terminated copy.
 */
#include "frame/command_line.h"

#include <cstring>

#include "frame/heap.h"

int SplitCommandLine(int argc, char** argv, char* (&entries)[kMaxArguments + 1]) {
    // This is set first so that a failed allocation still leaves an empty, null-ended list.
    entries[0] = nullptr;
    // Extra arguments are dropped: argc 200 keeps 128.
    const int count = argc < kMaxArguments ? argc : kMaxArguments;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += std::strlen(argv[i]) + 1;
    // Never freed: the entries live until the process ends.
    char* copy = static_cast<char*>(AllocBlock(total));
    if (copy == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        std::size_t n = std::strlen(argv[i]) + 1;
        std::memcpy(copy, argv[i], n);
        entries[i] = copy;
        copy += n;
    }
    entries[count] = nullptr;
    return count;
}
