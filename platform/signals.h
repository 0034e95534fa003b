// Console control events (Ctrl+C, Ctrl+\, a closed terminal, shutdown) as signals.
#pragma once

// Routes SIGINT, SIGQUIT, SIGHUP and SIGTERM to the handler.
void InstallControlSignals(void (*handler)(int));
// Lets the signal take its default action now: the process ends at once.
void EndBySignal(int signal);
// A file-size limit or a closed pipe then makes a write fail with its error
// instead of killing the process.
void IgnoreWriteSignals();
