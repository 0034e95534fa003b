/*
 * Tests the console control handler by forking a child that sets abortAllowed, installs the
 * handler and reports through a pipe. The parent waits for "ready", sends SIGINT and reads until
 * the pipe closes, then reaps the child. Without permission, SIGINT ends the child after the
 * notice. With permission, the handler sets abortRequested and the child exits normally.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "frame/abort.h"
#include "platform/process.h"

namespace {

struct ChildOutcome {
    std::string output;
    bool signalled = false;
    int code = -1;
};

// The child installs the real handler, says it is ready, then waits up to
// five seconds for abortRequested.
ChildOutcome RunChild(bool allowAbort) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child's standard output goes into the pipe, so the handler's notice reaches the
        // parent too.
        dup2(out[1], STDOUT_FILENO);
        abortAllowed.store(allowAbort ? 1 : 0);
        InstallConsoleCtrlHandler();
        // "ready" is written only after the handler is installed, so SIGINT never arrives before
        // the handler is in place.
        ssize_t ignored = write(STDOUT_FILENO, "ready\n", 6);
        (void)ignored;
        for (int i = 0; i < 500 && abortRequested.load() == 0; ++i) SleepMilliseconds(10);
        const char* last = abortRequested.load() != 0 ? "requested\n" : "timeout\n";
        ignored = write(STDOUT_FILENO, last, strlen(last));
        // _exit keeps the forked copy from running the test framework's exit handlers or flushing
        // inherited stdio buffers.
        _exit(0);
    }
    // With the parent's write end closed, read returns 0 once the child's copies close at exit.
    close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    // The loop also stops at end of file, so a child that dies early cannot hang the parent here.
    while (text.find("ready\n") == std::string::npos && (n = read(out[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    kill(child, SIGINT);
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildOutcome outcome;
    outcome.output = text;
    // This counts only a death by SIGINT itself, not by any other signal.
    outcome.signalled = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

constexpr const char* kNotice = "\r\nAbort requested. Shutting down as soon as possible...\r\n";

TEST(ConsoleCtrlHandler, WithoutPermissionTheProcessEndsAtOnce) {
    ChildOutcome outcome = RunChild(false);
    EXPECT_TRUE(outcome.signalled);
    // Nothing follows the notice, because the process ends before writing "requested" or
    // "timeout".
    EXPECT_EQ(outcome.output, std::string("ready\n") + kNotice);
}

TEST(ConsoleCtrlHandler, WithPermissionTheRunGoesOnAndSeesTheRequest) {
    ChildOutcome outcome = RunChild(true);
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.output, std::string("ready\n") + kNotice + "requested\n");
}

}  // namespace
