// The rip's output thread, started by an operation that answers rather than
// throws: a process that cannot have a second thread (out of threads, a
// limit on them) still rips, writing each chunk on the reading thread.
#pragma once

#include <pthread.h>

// The operation that starts the thread, pthread_create's contract. A test
// build of the program puts one that refuses in its place, to reach the rip
// that writes on the reading thread.
using OutputThreadStartFn = int (*)(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                                    void* argument);
extern OutputThreadStartFn outputThreadStart;

struct OutputThread {
    pthread_t handle{};
    bool running = false;
};

// Runs body(argument) on a thread of its own. False when no thread could be
// started: nothing runs, and the caller does the work itself.
bool StartOutputThread(OutputThread& thread, void* (*body)(void*), void* argument);
// Waits for a started thread to end; nothing when none was started.
void JoinOutputThread(OutputThread& thread);
