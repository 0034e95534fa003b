// Audio tracks as APE: the compressor creates the track's file itself and
// writes it to the end; the loop opens no file of its own. A rip that stops
// inside a track leaves the compression to the session's cleanup.
#include "output/ape_encoding.h"
#include "output/output_settings.h"
#include "output/track_sink.h"

namespace {

bool OpenApe(TrackSinkState& state) { return StartApeTrack(state.entry, state.settings.apeLevel); }

bool AddApe(TrackSinkState&, std::span<const std::uint8_t> chunk) { return AddApeChunk(chunk); }

bool FinishApe(TrackSinkState&) { return FinishApeTrack(); }

}  // namespace

const TrackSink apeSink = {OpenApe, AddApe, FinishApe, KeepWhatWasWritten};
