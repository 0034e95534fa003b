/*
 * Maps each output kind to its sink record and supplies the shared create, write and close steps.
 * These steps keep the descriptor in the run's file reference.
 */
#include "output/track_sink.h"

const TrackSink* TrackSinkOf(TrackOutput output) {
    switch (output) {
    case TrackOutput::Iso: return &isoSink;
    case TrackOutput::Wav: return &wavSink;
    case TrackOutput::Mp3: return &mp3Sink;
    case TrackOutput::Ape: return &apeSink;
    // A skipped track falls through to nullptr: it gets no sink and no file.
    case TrackOutput::Skipped: break;
    }
    return nullptr;
}

bool CreateSinkFile(TrackSinkState& state) {
    state.file = CreateTrackFile(state.entry.fileName);
    return state.file >= 0;
}

bool WriteSinkChunk(TrackSinkState& state, std::span<const std::uint8_t> chunk) {
    return WriteTrackChunk(state.file, chunk.data(), chunk.size());
}

void KeepWhatWasWritten(TrackSinkState&) {}

bool CloseSinkFile(TrackSinkState& state) { return CloseTrackFile(state.file); }
