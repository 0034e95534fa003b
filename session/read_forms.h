// The read forms that carry more than a sector's bytes (C2 error pointers,
// raw P-W sub-channel, or both) are tried once before a rip uses them: a
// drive may ignore the fields it was asked for and send the sector alone,
// padded with zeros or packed, and call it good. Two sectors are read in
// the form and the second one's parts must lie where the form puts them: a
// data sector's sync pattern, each sub-channel block's Q CRC, or the audio
// a plain read gives. A form that does not hold is not used, with a notice;
// the drive traits keep the verdict for the log.
#pragma once

#include "session/session_state.h"

// Checks the forms the rip of state.range will use (C2 pointers on audio
// when ripRecord.c2Pointers is set; raw P-W on every track with /BIN, with
// C2 on audio) and clears ripRecord.c2Pointers when a form with C2 does not
// hold. False after "Error: /BIN needs a drive that reads sub-channel data"
// when the form with raw P-W does not hold.
bool CheckReadForms(SessionState& state);
