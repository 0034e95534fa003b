// The run's side of the dump log: the record begun when the rip starts
// writing its files, and saved whatever way the run ends.
#pragma once

#include "session/stages.h"

struct SessionState;

// The command line as typed, before the options are read (which changes it).
void KeepCommandLine(const SessionState& state);
// The drive's CD-DA capabilities while its page is at hand.
void KeepDriveCapabilities(const SessionState& state);
// Fills the record with what the run knows before the first track: the
// program, the time, the command line, the drive and the disc.
void BeginRipRecord(const SessionState& state);
// Writes the log of a rip that was begun, with how it ended. Returns the
// run's exit status: as given, or kExitError after the message of a log that
// could not be written.
int SaveRipRecord(StageResult result, int exitStatus);
