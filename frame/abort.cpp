#include "frame/abort.h"

#include <unistd.h>

#include "platform/signals.h"

std::atomic<int> abortAllowed{0};
std::atomic<int> abortRequested{0};

void ConsoleCtrlHandler(int signal) {
    // Only async-signal-safe calls here: one write, then the flag or the default action.
    static constexpr char notice[] = "\r\nAbort requested. Shutting down as soon as possible...\r\n";
    ssize_t ignored = write(STDOUT_FILENO, notice, sizeof notice - 1);
    (void)ignored;
    if (abortAllowed.load() == 0) {
        EndBySignal(signal);
        return;
    }
    abortRequested.store(1);
}

void InstallConsoleCtrlHandler() { InstallControlSignals(ConsoleCtrlHandler); }
