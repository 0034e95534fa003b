// Process priority and sleeping.
#pragma once

// The high priority class; refused when not permitted, which is ignored.
void RaiseProcessPriority();
void SleepMilliseconds(unsigned milliseconds);
