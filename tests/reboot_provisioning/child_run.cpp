/*
 * Runs a test body in a forked child that has no controlling terminal, and reports back over two
 * pipes and a file. The child starts a new session, reads /dev/null, writes into an unlinked
 * temporary file, leaves the watch pipe open across exec, runs the body, waits for one started
 * program and writes a fixed-size Report. The parent waits for end of file on the watch pipe,
 * reaps the child, takes the report only if it is whole, and reads the collected output from the
 * start.
 */
#include "tests/reboot_provisioning/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

// Sent over the report pipe as raw bytes, so it holds plain ints.
struct Report {
    int hadTerminal = 1;
    int bodyResult = 0;
    int started = 0;
    int startedStatus = -1;
};

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// In the child: the one program the body may have started, waited for.
void AwaitStarted(Report& report) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(-1, &status, WNOHANG)) == 0 && MillisecondsLeft(deadline) > 0) usleep(2000);
    if (done < 0) return;  // nothing was started
    report.started = 1;
    if (done > 0 && WIFEXITED(status)) report.startedStatus = WEXITSTATUS(status);
}

[[noreturn]] void RunChild(const std::string& folder, const std::function<bool()>& body, int reportFd, int watchFd,
                           int outputFd) {
    Report report;
    setsid();
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // After setsid the new session has no controlling terminal, so /dev/tty is expected to fail to
    // open; if it opens, the child gives up.
    report.hadTerminal = tty >= 0 ? 1 : 0;
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Everything started from here on inherits the watch descriptor.
    if (tty >= 0 || none < 0 || dup2(none, 0) != 0 || dup2(outputFd, 1) != 1 || dup2(outputFd, 2) != 2 ||
        fcntl(watchFd, F_SETFD, 0) != 0 || chdir(folder.c_str()) != 0) {
        _exit(1);  // no report: the run did not happen as asked
    }
    report.bodyResult = body() ? 1 : 0;
    AwaitStarted(report);
    // A short write leaves the parent with no report.
    if (write(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(2);
    _exit(0);
}

// In the parent: end of file on the watch pipe once every holder is gone.
bool AwaitAllEnded(int watchFd) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    for (;;) {
        pollfd ready = {watchFd, POLLIN, 0};
        const int count = poll(&ready, 1, MillisecondsLeft(deadline));
        if (count <= 0) return false;
        char bytes[64];
        // read gives 0 only once every write end is closed; a poll timeout or error gives false.
        if (read(watchFd, bytes, sizeof bytes) == 0) return true;
    }
}

void ReapChild(pid_t child) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (MillisecondsLeft(deadline) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
        usleep(2000);
    }
}

}  // namespace

ChildRun RunWithoutTerminal(const std::string& folder, const std::function<bool()>& body) {
    ChildRun run;
    const int outputFd = testsupport::UnlinkedTemporaryFile();
    int reportEnds[2] = {-1, -1};
    int watchEnds[2] = {-1, -1};
    if (outputFd < 0 || pipe2(reportEnds, O_CLOEXEC) != 0 || pipe2(watchEnds, O_CLOEXEC) != 0) return run;
    const pid_t child = fork();
    if (child == 0) RunChild(folder, body, reportEnds[1], watchEnds[1], outputFd);
    // The parent's own write ends must close, or the watch pipe never reaches end of file and a
    // missing report would block the read below.
    close(reportEnds[1]);
    close(watchEnds[1]);
    if (child > 0) {
        // The child holds a watch end too, so true means the child and everything it started are
        // done.
        run.allEnded = AwaitAllEnded(watchEnds[0]);
        ReapChild(child);
        Report report;
        if (read(reportEnds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            run.reported = true;
            run.hadTerminal = report.hadTerminal != 0;
            run.bodyResult = report.bodyResult != 0;
            run.started = report.started != 0;
            run.startedStatus = report.startedStatus;
        }
    }
    close(reportEnds[0]);
    close(watchEnds[0]);
    char chunk[4096];
    // The children shared this descriptor and their writes moved its offset to the end, so it is
    // rewound before reading.
    lseek(outputFd, 0, SEEK_SET);
    for (ssize_t n; (n = read(outputFd, chunk, sizeof chunk)) > 0;)
        run.output.append(chunk, static_cast<std::size_t>(n));
    close(outputFd);
    return run;
}
