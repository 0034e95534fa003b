// The request to restart the machine.
#pragma once

// Starts the restart command fixed at build time, directly (no shell, no
// PATH look-up) in a session of its own, and returns at once; whether it
// succeeds is not examined.
void RequestRestart();
