// Where a track's sectors go, as one record of operations chosen once per
// track: the extraction loop opens the sink, hands it every chunk as read,
// and finishes it, or abandons it when the rip stops inside the track. The
// loop never asks what kind of output it is feeding, so an output of a new
// kind (or one that wraps another) needs a record, not a change of the loop.
// Every operation prints its own failure message.
#pragma once

#include <cstdint>
#include <span>

#include "disc/disc_info.h"
#include "output/track_files.h"

struct OutputSettings;

// One track being written.
struct TrackSinkState {
    const TrackEntry& entry;
    const OutputSettings& settings;
    // The track's file while the loop writes it (-1 when none is open). It
    // belongs to the run: a rip that stops inside a track leaves it open for
    // the session's cleanup to close.
    int& file;
};

struct TrackSink {
    // Creates what the track is written into. False after its message.
    bool (*open)(TrackSinkState& state);
    // One chunk as read, all of it. False after its message.
    bool (*add)(TrackSinkState& state, std::span<const std::uint8_t> chunk);
    // Completes the track and closes its file. False after its message.
    bool (*finish)(TrackSinkState& state);
    // The rip stopped inside the track: whatever was written stays, made
    // consistent with itself where the format needs it.
    void (*abandon)(TrackSinkState& state);
};

// The sink of an output, or nullptr for a track that gets no file.
const TrackSink* TrackSinkOf(TrackOutput output);

// The sinks of each kind, one file each.
extern const TrackSink isoSink;
extern const TrackSink wavSink;
extern const TrackSink mp3Sink;
extern const TrackSink apeSink;

// Steps the sinks that write the track's file themselves share: the file
// created by the entry's name, a chunk written whole, the file closed, and
// nothing to do when the track is abandoned.
bool CreateSinkFile(TrackSinkState& state);
bool WriteSinkChunk(TrackSinkState& state, std::span<const std::uint8_t> chunk);
bool CloseSinkFile(TrackSinkState& state);
void KeepWhatWasWritten(TrackSinkState& state);
