// The facts of one rip, gathered by the run as it goes, for the dump log and
// its JSON twin: what was read, by which drive, how, and the hashes of every
// track file. Plain fixed-size fields: a rip that stops anywhere still holds
// what it had reached. Texts are UTF-8, as the image's names are (control
// characters and bytes that are no UTF-8 masked); the drive's identity alone
// is as the drive gave it, in ISO 8859-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc_info.h"
#include "output/track_files.h"
#include "output/track_hashes.h"
#include "scsi/drive_traits.h"

constexpr std::size_t kRecordedTracks = 99;
constexpr std::size_t kRecordedReadErrors = 16;   // per track; more are counted, not listed
constexpr std::size_t kRecordedSectorNotes = 32;  // per track; more are counted, not listed
constexpr std::size_t kRecordTextCapacity = 260;
constexpr std::size_t kRecordListingCapacity = 8192;

struct ReadErrorNote {
    std::uint32_t lba;      // the first sector of the read that failed
    std::uint32_t sectors;  // the sectors it asked for
    std::uint8_t senseKey, asc, ascq;
};

// How sectors read again one by one ended.
enum class RereadEnd : std::uint8_t {
    Recovered,    // read whole (under C2: two reads without flags agreed)
    Unreadable,   // no read of them succeeded
    Suspicious,   // audio kept from the read with the fewest C2 flags
    FailedCheck,  // raw data kept as read: no read passed the sector check
};

struct SectorNote {
    std::uint32_t lba;      // the first sector
    std::uint32_t sectors;  // sectors in the stretch
    std::uint32_t rereads;  // reads after the first, the last one included
    RereadEnd end;
    // Suspicious: bytes the C2 pointers flag in the read kept; FailedCheck:
    // what it failed (the kRaw* bits of disc/raw_sector.h).
    std::uint32_t flaggedBytes;
};

struct TrackRecord {
    std::uint8_t number;
    std::uint8_t modeCode;
    std::uint32_t firstLba, lastLba, sectorCount;
    std::uint32_t
        pregap;  // sectors before INDEX 01 as read from the disc; else those the plan took off (0, 150 or 225)
    char fileName[kFileNameCapacity];
    std::uint64_t fileSize;
    bool hashed;  // the hashes below are of the file as it is
    TrackHashText hashes;
    std::uint32_t readErrors;  // reads that failed; the first ones are listed
    ReadErrorNote errors[kRecordedReadErrors];
    std::uint32_t sectorsReread, sectorsZeroed;
    std::uint32_t sectorNoteCount;  // the first ones are listed
    SectorNote sectorNotes[kRecordedSectorNotes];
    std::uint32_t suspiciousSectors;
    std::uint32_t failedCheckSectors;  // raw data sectors kept though they failed their check
    std::uint32_t sectorsRead;         // handed to the file so far
    bool complete;                     // every sector of the track reached its file
    // Test and copy: the CRC32 of the audio as each pass read it.
    bool tested;
    std::uint32_t testCrc32, copyCrc32;
    bool offsetCorrected;             // an audio track read with the read offset corrected
    std::uint32_t offsetZeroSamples;  // its samples that no CD-DA read could give (zeros)
    std::uint8_t datCheck;            // DatCheck (output/dat_check.h): the file against its DAT entry
};

enum class RipOutcome : std::uint8_t { Finished, Failed, Aborted };

struct RipRecord {
    bool active;  // a rip that writes track files: it gets a log
    char program[64];
    char started[24];  // UTC, ISO 8601
    char commandLine[1024];
    // The drive.
    char vendor[9], product[17], revision[5];
    std::uint8_t adapter, target, lun;
    char layer[9];                        // internal, system or image
    char imagePath[kRecordTextCapacity];  // the cue sheet an image layer serves
    bool cdda, accurateStream, rwSubcode;
    bool c2Supported;          // the drive reports C2 error pointers
    bool c2Pointers;           // and audio was read with them
    std::uint16_t speeds[32];  // in x, as listed, fastest first
    std::uint8_t speedCount;
    std::uint16_t selectedSpeed;
    std::uint8_t retryCount;
    bool offsetCorrected;     // /OFFSET= was given
    std::int32_t readOffset;  // the drive's read offset it corrected, in samples
    // Reads meant to empty the drive's cache that could not read its worth
    // (the disc holds too little besides the sectors read again), and the
    // buffer size they went by, in KB.
    std::uint32_t cacheNotEmptied;
    std::uint32_t cacheKb;
    // The disc.
    char tocListing[kRecordListingCapacity];
    std::uint8_t sessions;
    bool identified;
    char title[kRecordTextCapacity];
    char platform[32];
    char cdTextTitle[kRecordTextCapacity];
    std::uint32_t pregaps[kRecordedTracks + 1];  // by track number: its pregap (see TrackRecord::pregap)
    bool gapsRead;                               // the pregaps came from the Q sub-channel
    bool gapsFromFormattedQ;                     // its formatted form (the drive gave no raw P-W)
    std::uint8_t gapBoundariesGuessed;           // boundaries placed with sectors no Q told of
    std::uint32_t gapSearchReads;                // the sub-channel reads that found them
    // The tracks ripped so far, the last possibly unfinished.
    std::uint32_t trackCount;
    TrackRecord tracks[kRecordedTracks];
    // What the run found the drive to do beyond what it claims.
    DriveTraits traits;
    // The DAT's verdict on the rip (/DAT=), empty without one.
    char datSummary[kRecordTextCapacity];
    // How the rip ended.
    RipOutcome outcome;
    char stopReason[kRecordTextCapacity];  // empty for a rip that finished
    int exitStatus;
};

// The run's record: one rip per process.
extern RipRecord ripRecord;

// Speeds in x as the drive lists them.
void NoteReadSpeed(std::uint32_t speed);

// Appends UTF-8 text to a text field, cut to its capacity on a character
// boundary, with control characters and bytes that are no UTF-8 masked.
void AppendRecordText(char* field, std::size_t capacity, const char* text, std::size_t length);
template <std::size_t N>
void SetRecordText(char (&field)[N], const char* text);

// The steps of the extraction, one call each where it happens. A track
// begins; the WAV header written before its sectors is part of its file.
// False after its message when the hashes cannot be started.
bool NoteTrackStart(const TrackEntry& entry, TrackOutput output);
// One chunk handed to the track's output (sectors as read).
void NoteChunk(const std::uint8_t* bytes, std::uint32_t byteCount, std::uint32_t sectors);
// A read of sectors from lba that failed, with the sense data the drive gave.
void NoteReadError(std::uint32_t lba, std::uint32_t sectors, std::uint8_t senseKey, std::uint8_t asc,
                   std::uint8_t ascq);
// Sectors read again one by one, and how many of them stayed unreadable.
void NoteReread(std::uint32_t sectors, std::uint32_t zeroed);
// Sectors read again one by one and how they ended.
void NoteSectorReread(const SectorNote& note);
// Audio sectors of the rip kept with C2 flags set.
std::uint32_t SuspiciousSectorCount();
// Raw data sectors of the rip kept though no read of them passed its check.
std::uint32_t FailedCheckSectorCount();
// The CRC32s of the audio of the track's test pass and of its copy.
void NoteTestAndCopy(std::uint32_t testCrc32, std::uint32_t copyCrc32);
// The track ended before its file was opened: whatever file bears its name
// is not of this rip (an earlier rip's, or one refused), so none is hashed.
void NoteTrackNotWritten();
// The offset correction of the current audio track is over: the samples
// it had to leave as zeros.
void NoteOffsetZeros(std::uint32_t samples);
// Why the rip stopped (the first reason given is kept).
void NoteStop(const char* reason);
// The drive's cache (bufferKb as the emptying went by; 0: the size assumed)
// could not be emptied before a read that should reach the disc.
void NoteCacheNotEmptied(std::uint32_t bufferKb);
// The track's file is complete or left as it is: the hashes that could not be
// taken while the bytes passed (an encoder's file, a patched header) are
// taken from the file now. False after its message when the file cannot be read.
bool NoteTrackEnd(bool complete);

// Progress timing for the overall line on a terminal: the sectors of the entries to rip,
// and the text " [elapsed m:ss, N.Nx, left m:ss]" (read speed in x) after
// a track (empty when not known yet).
void NoteRipSectors(const TrackEntry* first, std::uint32_t count);
// Test and copy: sectors a test pass will read besides the rip, counted in
// before the rip starts, and each chunk the pass read.
void NoteTestPassSectors(std::uint32_t sectors);
void NoteTestChunk(std::uint32_t sectors);
const char* RipTimingText();

template <std::size_t N>
void SetRecordText(char (&field)[N], const char* text) {
    field[0] = '\0';
    std::size_t length = 0;
    while (text != nullptr && text[length] != '\0') ++length;
    AppendRecordText(field, N, text, length);
}
