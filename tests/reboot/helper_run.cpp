/*
 * Runs the reboot helper's test variant as a child process and records its output, whether it
 * ended in time, and its exit status. RunOnTerminal forks onto a fresh pseudo-terminal, writes any
 * type-ahead, waits for the end of the prompt, and lets the caller's PromptAction act. It then
 * collects output until the end-watch pipe reaches end of file, and reaps the child.
 * RunWithoutTerminal spawns the helper in a new session, with /dev/null as input and a file as
 * output. Both give the child an environment that names the fake's restart log. InstallTestVariant
 * copies the binary into place first, and refuses images that mention the real restart command.
 */
#include "tests/reboot/helper_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

// Output is compared after its carriage returns are removed, so the text uses bare \n.
const std::string kExpectedQuestion =
    "ORVEX\n"
    "\n"
    "ORVEX has installed the necessary virtual device driver for the ASPI\n"
    "layer to function. However, you MUST reboot for it to be loaded! Will\n"
    "you reboot now? Choose 'Yes' to reboot now. Choose 'No' to reboot later,\n"
    "but if you do, please do not run ORVEX until you do reboot your PC!\n"
    "\n"
    "[y/N] ";

namespace {

using Clock = std::chrono::steady_clock;
// Each wait (prompt, end and reap) gets its own 10 seconds.
constexpr auto kPatience = std::chrono::seconds(10);

// Clamps at 0 so that poll returns at once after the deadline. A negative timeout would make poll
// block forever.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The helper's environment: ours, with the fake's record file set.
struct ChildEnvironment {
    std::vector<std::string> texts;
    // These point into the buffers of texts, so texts must not change after construction.
    std::vector<char*> pointers;
    explicit ChildEnvironment(const fs::path& restartLog) {
        constexpr std::string_view kLogVariable = "ORVEX_FAKE_RESTART_LOG=";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // Drops any inherited value of the variable, so the child sees only the one added
            // below.
            if (std::string_view(*entry).substr(0, kLogVariable.size()) != kLogVariable) texts.emplace_back(*entry);
        }
        texts.push_back(std::string(kLogVariable) + restartLog.string());
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
};

// A pipe whose write end the helper and the fake inherit as descriptor 3: its
// end of file says that both have ended. Both ends sit above 3 so that moving
// the write end there always clears its close-on-exec flag.
struct EndWatch {
    int readEnd = -1;
    int writeEnd = -1;
    EndWatch() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        // The originals may have low numbers such as 3. Copies at 10 or above are kept instead,
        // and the originals are closed.
        readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
        writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[0]);
        close(ends[1]);
    }
    ~EndWatch() {
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
    }
    // The parent must drop its copy, or the pipe never reaches end of file.
    void CloseWriteEnd() {
        close(writeEnd);
        writeEnd = -1;
    }
};

// The terminal turns each \n into \r\n on output; stripping \r lets tests compare against plain
// \n.
void AppendWithoutCr(std::string& output, const char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] != '\r') output += bytes[i];
    }
}

// Reads terminal output until the prompt shows; false when it never does.
bool AwaitPrompt(int master, std::string& output) {
    auto deadline = Clock::now() + kPatience;
    // The last six characters of the question are "[y/N] ", which is enough to know the prompt is
    // complete.
    while (output.find(kExpectedQuestion.substr(kExpectedQuestion.size() - 6)) == std::string::npos) {
        pollfd ready = {master, POLLIN, 0};
        // poll returns 0 on time-out and a negative value on error; both mean the prompt never
        // came.
        if (poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) return false;
        char bytes[512];
        ssize_t got = read(master, bytes, sizeof bytes);
        if (got <= 0) return false;
        AppendWithoutCr(output, bytes, got);
    }
    return true;
}

// Collects output until the end watch reports that the helper and its
// children are gone; false on time-out.
bool AwaitEnd(EndWatch& watch, int master, std::string& output) {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
        pollfd ready[2] = {{watch.readEnd, POLLIN, 0}, {master, POLLIN, 0}};
        // Once the master is gone, only the watch pipe is polled.
        int count = poll(ready, master >= 0 ? 2 : 1, MillisecondsLeft(deadline));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        char bytes[512];
        if (master >= 0 && ready[1].revents != 0) {
            ssize_t got = read(master, bytes, sizeof bytes);
            if (got > 0) AppendWithoutCr(output, bytes, got);
            else master = -1;  // the terminal's last user has gone
        }
        // Only a read that returns 0 counts. That happens once every holder of the write end,
        // including any child that kept descriptor 3, has closed it.
        if (ready[0].revents != 0 && read(watch.readEnd, bytes, sizeof bytes) == 0) return true;
    }
}

// Polls every 2 ms for up to 10 seconds. After that it kills the child and marks the run
// unfinished. exitStatus is set only for a normal exit; death by a signal leaves it as it was.
void Reap(pid_t helper, HelperRun& run) {
    auto deadline = Clock::now() + kPatience;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(helper, &status, WNOHANG)) == 0 && MillisecondsLeft(deadline) > 0) usleep(2000);
    if (done == 0) {
        kill(helper, SIGKILL);
        waitpid(helper, &status, 0);
        run.finished = false;
        return;
    }
    if (done == helper && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
}

}  // namespace

bool InstallTestVariant(const fs::path& where) {
    std::string image = ReadFileText(REBOOT_TESTVARIANT);
    // The trailing NUL makes the match the fake's whole path as a C string, not a prefix of a
    // longer one.
    std::string fakeCall = std::string(REBOOT_FAKE_RESTART) + '\0';
    // The image is refused when it is empty, names the real restart command or systemctl, or lacks
    // the fake's path.
    bool safe = !image.empty() && image.find(REBOOT_REAL_RESTART) == std::string::npos &&
                image.find("systemctl") == std::string::npos && image.find(fakeCall) != std::string::npos;
    EXPECT_TRUE(safe) << REBOOT_TESTVARIANT << " could reach the real restart command; not run";
    if (!safe) return false;
    WriteFileText(where, image);
    return chmod(where.c_str(), 0755) == 0;
}

PromptAction Answer(std::string keys) {
    // The keys are captured by value, so the action stays valid after the caller's string is gone.
    return [keys](int& master, pid_t) { EXPECT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); };
}

HelperRun RunOnTerminal(const fs::path& exe, const fs::path& restartLog, std::string_view typeAhead,
                        const PromptAction& onPrompt) {
    HelperRun run;
    int master = -1;
    int slave = -1;
    // On failure the returned run keeps sawPrompt false, so the tests' assertions stop.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    if (!typeAhead.empty()) {
        // Written before the fork, these bytes are already queued when the helper starts.
        EXPECT_EQ(write(master, typeAhead.data(), typeAhead.size()), ssize_t(typeAhead.size()));
    }
    EndWatch watch;
    ChildEnvironment environment(restartLog);
    std::string program = exe.string();
    std::string folder = exe.parent_path().string();
    char* const arguments[] = {program.data(), nullptr};

    pid_t helper = fork();
    if (helper == 0) {
        close(master);
        // login_tty gives the child a new session with the terminal as its controlling terminal
        // and its standard streams. Exit code 126 marks a setup failure and 127 an exec failure.
        if (login_tty(slave) != 0 || dup2(watch.writeEnd, 3) != 3 || chdir(folder.c_str()) != 0) _exit(126);
        execve(program.c_str(), arguments, environment.pointers.data());
        _exit(127);
    }
    // With the slave closed in the parent, reads from the master fail once the child's copies
    // close.
    close(slave);
    watch.CloseWriteEnd();
    if (helper < 0) {
        close(master);
        return run;
    }
    run.sawPrompt = AwaitPrompt(master, run.output);
    // When no prompt came, the action is skipped, but the end is still awaited so the child is not
    // left behind.
    if (run.sawPrompt) onPrompt(master, helper);
    run.finished = AwaitEnd(watch, master, run.output);
    Reap(helper, run);
    // The action may already have closed the master and set it to -1.
    if (master >= 0) close(master);
    return run;
}

HelperRun RunWithoutTerminal(const fs::path& exe, const fs::path& restartLog) {
    HelperRun run;
    // The output file sits beside the restart log, outside the run folder, and is removed once it
    // has been read.
    fs::path outputFile = restartLog.parent_path() / "helper-output";
    EndWatch watch;
    ChildEnvironment environment(restartLog);
    std::string program = exe.string();
    char* const arguments[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error goes to the same file as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, watch.writeEnd, 3);
    posix_spawn_file_actions_addchdir_np(&actions, exe.parent_path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The new session leaves the helper with no controlling terminal, so its question has nowhere
    // to go.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t helper = -1;
    int failed = posix_spawn(&helper, program.c_str(), &actions, &attributes, arguments, environment.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    watch.CloseWriteEnd();
    EXPECT_EQ(failed, 0) << std::strerror(failed);
    if (failed != 0) return run;
    // Passing -1 makes AwaitEnd poll only the watch pipe.
    run.finished = AwaitEnd(watch, -1, run.output);
    Reap(helper, run);
    std::string written = ReadFileText(outputFile);
    AppendWithoutCr(run.output, written.data(), ssize_t(written.size()));
    fs::remove(outputFile);
    return run;
}
