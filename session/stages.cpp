/*
 * The ordered table of stages a run goes through, and the cleanup that releases what they took.
 * RunRipSession walks the table, calls each stage's function with the one SessionState they share,
 * and stops at the first result other than Next. That stage's cleanupAfter flag then decides
 * whether CleanupSession runs. Because stages pass data only through that state, moving a stage in
 * the table can leave a later one reading fields that were never filled.
 */
#include "session/stages.h"

#include "disc/cd_text.h"
#include "frame/heap.h"
#include "output/ape_encoding.h"
#include "output/mp3_encoding.h"
#include "platform/files.h"
#include "scsi/transport.h"
#include "session/stage_functions.h"

namespace {

// Stages up to ASPI start have cleanupAfter false, so a run ending there skips the cleanup. Stage
// numbers are only text, so an inserted stage such as "3a" leaves its neighbours' numbers as they
// were.
constexpr Stage kStages[] = {
    {"1", "start-up", StartUp, false},
    {"2", "options", Options, false},
    {"3", "exclusion check", ExclusionCheck, false},
    {"3a", "DAT file", DatFileStage, false},
    {"4", "ASPI start", AspiStart, false},
    {"5", "abort handler", AbortHandler, true},
    {"6", "device-list mode", DeviceListMode, true},
    {"7a", "MP3 encoder", Mp3Encoder, true},
    {"7b", "APE encoder", ApeEncoder, true},
    {"8", "bare start note", BareStartNote, true},
    {"9", "drive selection", DriveSelection, true},
    {"10", "unit ready", UnitReady, true},
    {"11", "initial speed and seek", InitialSpeedAndSeek, true},
    {"12", "TOC", ReadTocStage, true},
    {"13", "disc summary", DiscSummary, true},
    {"14", "identification", Identification, true},
    {"15", "full TOC", FullToc, true},
    {"16", "CD-TEXT", CdText, true},
    {"16a", "raw reads", RawReads, true},
    {"17", "base name", BaseName, true},
    {"18", "name rules", NameRules, true},
    {"19", "image folder", ImageFolder, true},
    {"19a", "output names", OutputNames, true},
    {"20", "TOC file", TocFile, true},
    {"21", "TOC-only mode", TocOnlyMode, true},
    {"22", "MMC check", MmcCheck, true},
    {"23", "track mode analysis", TrackModeAnalysis, true},
    {"24", "audio extension", AudioExtension, true},
    {"24a", "gaps", Gaps, true},
    {"25", "track plan", TrackPlan, true},
    {"26", "capabilities", Capabilities, true},
    {"27", "speed and retries", SpeedAndRetries, true},
    {"28", "track range", TrackRangeStage, true},
    {"29", "cue sheet", CueSheet, true},
    {"30", "seek home", SeekHome, true},
    {"31", "extraction", Extraction, true},
};

}  // namespace

// The span's length comes from the array type, so an entry added to the table is run with no other
// change.
std::span<const Stage> SessionStages() { return kStages; }

// Releases what the run holds, in a fixed order, each only when it exists.
void CleanupSession(SessionState& state) {
    // A rip that stopped inside a track leaves its file open; what was written stays.
    CloseWrittenFile(state.trackFile);
    // -1 is the value SessionState starts with, meaning no track file is open.
    state.trackFile = -1;
    FreeMp3Buffer();
    FreeCdText(state.disc);
    // The plan pointer is cleared after freeing so the state keeps no pointer to released memory.
    FreeBlock(state.disc.plan);
    state.disc.plan = nullptr;
    DestroyApeCompressor();
    // The ASPI layer goes last: nothing after it may send a command.
    UnloadAspiManager();
}
