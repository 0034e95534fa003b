// One line of English for the outcome of a device command.
#pragma once

// The text for an ASPI status and, for SS_ERR, the sense recorded in
// senseInfo, whose key it consumes (sets to 0). Gives fallback (which may be
// nullptr) whenever it has nothing better.
const char* AspiStatusMessage(unsigned status, const char* fallback);
