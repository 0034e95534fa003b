// orvex exactly as built, except for what it carries as resource "#109":
// the bytes of the file named by APE_RIP_RESOURCE, or no "#109" at all when
// the variable is set but empty. With APE_RIP_SWAP_AFTER_CHECK set, the file
// it names is renamed over a kept library once that has passed its checks,
// before it is loaded, as someone able to write to the private folder would.
// Only this test program reads the variables; the shipped program always
// carries the library it was built with and has no step between the two.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/command_line.h"
#include "output/ape_encoding.h"
#include "platform/private_folder.h"
#include "platform/resources.h"
#include "session/session.h"

namespace {

std::vector<std::uint8_t> carried;
std::vector<EmbeddedResource> table;

bool ReadCarried(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return false;
    carried.resize(static_cast<std::size_t>(info.st_size));
    const bool whole = read(fd, carried.data(), carried.size()) == static_cast<ssize_t>(carried.size());
    close(fd);
    return whole;
}

// The program's other resources stay, so the table is never empty (an empty
// one would bring the program's own table back).
bool CarryInstead(const char* path) {
    for (const char* name : {"#103", "#107"})
        if (const EmbeddedResource* own = FindEmbeddedResource(name, "BIN")) table.push_back(*own);
    if (path[0] != '\0') {
        if (!ReadCarried(path)) return false;
        table.push_back({kApeLibraryResource, "BIN", carried.data(), carried.size()});
    }
    if (table.empty()) return false;
    ReplaceResourceTable(table);
    return true;
}

const char* swapSource = nullptr;

void SwapAfterCheck(const char* path) {
    if (rename(swapSource, path) != 0) std::perror("orvex_carrying: swap");
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("APE_RIP_RESOURCE"); path != nullptr && !CarryInstead(path)) {
        std::fprintf(stderr, "orvex_carrying: cannot carry '%s'\n", path);
        return 125;
    }
    swapSource = std::getenv("APE_RIP_SWAP_AFTER_CHECK");
    if (swapSource != nullptr) SetCheckedFileHook(SwapAfterCheck);
    static char* entries[kMaxArguments + 1];
    const int count = SplitCommandLine(argc, argv, entries);
    return RunRipSession(count, entries);
}
