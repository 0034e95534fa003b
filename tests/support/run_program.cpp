/*
 * Runs a program as a child through fork and execv, with its standard input fed from one pipe and
 * its standard output and error merged into another. The input is written before the fork. The
 * parent then reads the output to end of file, reaps the child, and last collects whatever the
 * child left unread in the input pipe.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const std::string& workDir, int inputFd, int outputFd) {
    dup2(inputFd, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    // Exit status 126 marks a failed change of folder and 127 a failed execv, so a test can tell
    // either apart from the program's own codes.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
                      const std::vector<std::string>& environment, const std::string& workDir) {
    ProgramRun run;
    int inPipe[2];
    int outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return run;
    // The input is small: it fits the pipe, so it is written before the child starts.
    ssize_t written = write(inPipe[1], input.data(), input.size());
    close(inPipe[1]);
    if (written != static_cast<ssize_t>(input.size())) return run;
    pid_t child = fork();
    if (child == 0) ExecChild(arguments, environment, workDir, inPipe[0], outPipe[1]);
    // The parent must close its own copy of the write end, or ReadAll would never see end of file
    // after the child exits.
    close(outPipe[1]);
    run.output = ReadAll(outPipe[0]);
    close(outPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fcntl(inPipe[0], F_SETFL, O_NONBLOCK);
    run.unreadInput = ReadAll(inPipe[0]);
    close(inPipe[0]);
    return run;
}
