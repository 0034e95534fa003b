// The stages of a run, each in the file of the subsystem it drives.
#pragma once

#include "session/stages.h"

// Frame: start-up, options, the abort handler, the bare-start note.
StageResult StartUp(SessionState& state);
StageResult Options(SessionState& state);
StageResult ExclusionCheck(SessionState& state);
StageResult AbortHandler(SessionState& state);
StageResult DeviceListMode(SessionState& state);
StageResult BareStartNote(SessionState& state);

// Drive: the layer, the choice of drive, readiness.
StageResult AspiStart(SessionState& state);
StageResult DriveSelection(SessionState& state);
StageResult UnitReady(SessionState& state);
StageResult InitialSpeedAndSeek(SessionState& state);

// Encoders.
StageResult Mp3Encoder(SessionState& state);
StageResult ApeEncoder(SessionState& state);

// Disc: TOC, identification, CD-TEXT, names, modes and plan.
StageResult ReadTocStage(SessionState& state);
StageResult DiscSummary(SessionState& state);
StageResult Identification(SessionState& state);
StageResult FullToc(SessionState& state);
StageResult CdText(SessionState& state);
StageResult BaseName(SessionState& state);
StageResult NameRules(SessionState& state);
StageResult ImageFolder(SessionState& state);
StageResult OutputNames(SessionState& state);
StageResult TocFile(SessionState& state);
StageResult TocOnlyMode(SessionState& state);
StageResult MmcCheck(SessionState& state);
StageResult TrackModeAnalysis(SessionState& state);
StageResult AudioExtension(SessionState& state);
StageResult Gaps(SessionState& state);
// Page 2Ah into state.modePage; false when the drive has none to give.
bool ReadCapabilitiesPage(SessionState& state);
// The page's READ CD abilities (CD-DA commands, R-W, C2 pointers) are taken
// back once the drive has refused READ CD, with one notice: called wherever
// the page is about to be used.
void WithdrawRefusedCapabilities(SessionState& state);
// /RAW and /BIN: a drive that refuses READ CD ends the run before a file is written.
StageResult RawReads(SessionState& state);
// The gaps read ahead of their stage, for a DAT that names the image by the
// sizes they give its tracks.
GapSearchEnd SearchGapsBeforeNaming(SessionState& state);
StageResult TrackPlan(SessionState& state);

// The DAT of /DAT=: read before the drive is touched.
StageResult DatFileStage(SessionState& state);
// The DAT's games of the disc's track sizes, before the base name is settled;
// the one game names the image of a disc the TOC did not identify when no
// /NAME= was given.
void MatchDatBySizes(SessionState& state);
// Whether the DAT may name the image: neither the TOC nor /NAME= did.
bool DatMayNameTheImage(const SessionState& state);
// After a finished rip: its files against the matched game.
void VerifyAgainstDat(SessionState& state);

// Rip: drive preparation, the tracks to rip, the cue sheet, the extraction.
StageResult Capabilities(SessionState& state);
StageResult SpeedAndRetries(SessionState& state);
StageResult TrackRangeStage(SessionState& state);
StageResult CueSheet(SessionState& state);
StageResult SeekHome(SessionState& state);
StageResult Extraction(SessionState& state);
