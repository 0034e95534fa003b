// Plain audio tracks: the 44-byte WAV header of the whole planned track,
// then the CD-DA sectors as read.
#include "output/track_sink.h"

namespace {

bool OpenWav(TrackSinkState& state) {
    return CreateSinkFile(state) && WriteWavHeader(state.file, state.entry.byteSize);
}

// The file stays as far as it was written, and its header says how far.
void AbandonWav(TrackSinkState& state) { FitWavHeaderToFile(state.file, state.entry.fileName); }

}  // namespace

const TrackSink wavSink = {OpenWav, WriteSinkChunk, CloseSinkFile, AbandonWav};
