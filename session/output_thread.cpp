/*
 * Starts the output thread through the replaceable start operation and notes whether it runs, so
 * joining does nothing when none started.
 */
#include "session/output_thread.h"

OutputThreadStartFn outputThreadStart = pthread_create;

bool StartOutputThread(OutputThread& thread, void* (*body)(void*), void* argument) {
    thread.running = outputThreadStart(&thread.handle, nullptr, body, argument) == 0;
    return thread.running;
}

void JoinOutputThread(OutputThread& thread) {
    if (!thread.running) return;
    pthread_join(thread.handle, nullptr);
    thread.running = false;
}
