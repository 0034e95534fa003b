// The facts of one rip, gathered by the run as it goes, for the dump log and
// its JSON twin: what was read, by which drive, how, and the hashes of every
// track file. Plain fixed-size fields: a rip that stops anywhere still holds
// what it had reached. Texts are as the disc or drive gave them (control
// bytes masked), in ISO 8859-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc_info.h"
#include "output/track_files.h"
#include "output/track_hashes.h"

constexpr std::size_t kRecordedTracks = 99;
constexpr std::size_t kRecordedReadErrors = 16;  // per track; more are counted, not listed
constexpr std::size_t kRecordTextCapacity = 260;
constexpr std::size_t kRecordListingCapacity = 8192;

struct ReadErrorNote {
    std::uint32_t lba;      // the first sector of the read that failed
    std::uint32_t sectors;  // the sectors it asked for
    std::uint8_t senseKey, asc, ascq;
};

struct TrackRecord {
    std::uint8_t number;
    std::uint8_t modeCode;
    std::uint32_t firstLba, lastLba, sectorCount;
    std::uint32_t pregap;  // sectors the plan took off before the track (0, 150 or 225)
    char fileName[kFileNameCapacity];
    std::uint64_t fileSize;
    bool hashed;  // the hashes below are of the file as it is
    TrackHashText hashes;
    std::uint32_t readErrors;  // reads that failed; the first ones are listed
    ReadErrorNote errors[kRecordedReadErrors];
    std::uint32_t sectorsReread, sectorsZeroed;
    std::uint32_t sectorsRead;        // handed to the file so far
    bool complete;                    // every sector of the track reached its file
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
    std::uint16_t speeds[32];  // in x, as listed, fastest first
    std::uint8_t speedCount;
    std::uint16_t selectedSpeed;
    std::uint8_t retryCount;
    bool offsetCorrected;     // /OFFSET= was given
    std::int32_t readOffset;  // the drive's read offset it corrected, in samples
    // The disc.
    char tocListing[kRecordListingCapacity];
    std::uint8_t sessions;
    bool identified;
    char title[kRecordTextCapacity];
    char platform[32];
    char cdTextTitle[kRecordTextCapacity];
    std::uint32_t pregaps[kRecordedTracks + 1];  // by track number: the sectors the plan took off before it
    // The tracks ripped so far, the last possibly unfinished.
    std::uint32_t trackCount;
    TrackRecord tracks[kRecordedTracks];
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

// Appends to a text field, cut to its capacity, control bytes masked.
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
// The offset correction of the current audio track is over: the samples
// it had to leave as zeros.
void NoteOffsetZeros(std::uint32_t samples);
// Why the rip stopped (the first reason given is kept).
void NoteStop(const char* reason);
// The track's file is complete or left as it is: the hashes that could not be
// taken while the bytes passed (an encoder's file, a patched header) are
// taken from the file now. False after its message when the file cannot be read.
bool NoteTrackEnd(bool complete);

// Progress timing for the overall line on a terminal: the sectors of the entries to rip,
// and the text " [elapsed m:ss, N.Nx, left m:ss]" (read speed in x) after
// a track (empty when not known yet).
void NoteRipSectors(const TrackEntry* first, std::uint32_t count);
const char* RipTimingText();

template <std::size_t N>
void SetRecordText(char (&field)[N], const char* text) {
    field[0] = '\0';
    std::size_t length = 0;
    while (text != nullptr && text[length] != '\0') ++length;
    AppendRecordText(field, N, text, length);
}
