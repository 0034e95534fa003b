#include "reboot/remove_self.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <array>
#include <climits>

namespace {

constexpr const char* kSelf = "/proc/self/exe";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int RemoveSelf() {
    // The running image itself, whatever its name now is.
    struct stat self;
    if (stat(kSelf, &self) != 0) return 0;
    if (self.st_nlink == 0) return 1;

    std::array<char, PATH_MAX> path;
    ssize_t length = readlink(kSelf, path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return 0;
    path[static_cast<size_t>(length)] = '\0';

    // Only ever the executable's own file: when its name was removed and
    // something else now answers to the resolved text, that is not ours.
    struct stat named;
    if (lstat(path.data(), &named) != 0 || !SameFile(self, named)) return 0;
    return unlink(path.data()) == 0 ? 1 : 0;
}
