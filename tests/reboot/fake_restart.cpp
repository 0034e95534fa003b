// Stands in for the restart command in the reboot helper's test variant: it
// restarts nothing and appends its arguments as one line to the file named by
// ORVEX_FAKE_RESTART_LOG, so a test can count the requests.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* log = std::getenv("ORVEX_FAKE_RESTART_LOG");
    if (log == nullptr) return 0;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    line += '\n';
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    bool whole = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return whole ? 0 : 1;
}
