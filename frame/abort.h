// The orderly stop on a console control event. While abortAllowed is set,
// Ctrl+C and its kin only raise abortRequested, which the long loops poll;
// otherwise the process ends at once.
#pragma once

#include <atomic>

extern std::atomic<int> abortAllowed;
extern std::atomic<int> abortRequested;
static_assert(std::atomic<int>::is_always_lock_free);

void ConsoleCtrlHandler(int signal);
void InstallConsoleCtrlHandler();
