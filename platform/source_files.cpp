#include "platform/source_files.h"

#include <sys/stat.h>

#include <vector>

namespace {

std::vector<ImageFileIdentity> sources;

}  // namespace

void KeepSourceFiles(std::span<const ImageFileIdentity> files) { sources.assign(files.begin(), files.end()); }

bool IsSourceFile(const char* path) {
    if (sources.empty()) return false;
    // The image's files are opened without following a link, so the name
    // itself is what would be emptied.
    struct stat info {};
    if (lstat(path, &info) != 0) return false;
    for (const ImageFileIdentity& file : sources)
        if (file.device == info.st_dev && file.inode == info.st_ino) return true;
    return false;
}
