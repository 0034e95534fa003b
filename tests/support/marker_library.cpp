// A library that must never be loaded: its constructor, which runs the moment
// the loader maps it, appends a line to the file named by ORVEX_MARKER_FILE.
// Tests plant it where a check could be fooled; the marker file then shows
// whether its code ever ran. It exports nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void LeaveMarker() {
    const char* path = std::getenv("ORVEX_MARKER_FILE");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static constexpr char kLine[] = "planted code ran\n";
    if (write(fd, kLine, sizeof kLine - 1) < 0) std::perror("marker");
    close(fd);
}

}  // namespace
