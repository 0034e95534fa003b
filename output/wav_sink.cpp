// Plain audio tracks: the 44-byte WAV header of the whole planned track,
// then the CD-DA sectors as read.
#include "output/track_sink.h"

namespace {

// A WAV header holds 32-bit sizes; a track ends by 99:59:74 (the TOC is
// refused otherwise), so it never holds more than about 1.06 GB.
bool OpenWav(TrackSinkState& state) {
    return CreateSinkFile(state) && WriteWavHeader(state.file, static_cast<std::uint32_t>(state.entry.byteSize));
}

// The file stays as far as it was written, and its header says how far.
void AbandonWav(TrackSinkState& state) { FitWavHeaderToFile(state.file, state.entry.fileName); }

}  // namespace

const TrackSink wavSink = {OpenWav, WriteSinkChunk, CloseSinkFile, AbandonWav};
