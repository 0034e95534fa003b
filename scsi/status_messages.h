// One line of English for the outcome of a device command.
#pragma once

// The text for an ASPI status and, for SS_ERR, the sense recorded in
// senseInfo, whose key it consumes (sets to 0). A command the drive does not
// know (5/20/xx) is named with its opcode ("READ CD (BEh) refused: Invalid
// Command operation code"); a failure without sense that was a short
// transfer is said to be one, once. Gives fallback (which may be nullptr)
// whenever it has nothing better.
const char* AspiStatusMessage(unsigned status, const char* fallback);
