/*
 * Routes the terminal control signals to one handler, ends the process by a signal's default
 * action, and ignores the signals a failed write would raise.
 */
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

void InstallControlSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(s, &action, nullptr);
}

// The default action is restored first so the raise ends the process by that signal rather than
// calling the handler again.
void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// Ignored, these make an oversized or broken-pipe write fail with EFBIG or EPIPE instead of ending
// the process.
void IgnoreWriteSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
    sigaction(SIGPIPE, &action, nullptr);
}
