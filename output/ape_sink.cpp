// Audio tracks as APE: the compressor creates the track's file itself and
// writes it to the end; the loop opens no file of its own. A rip that stops
// inside a track has the audio received so far completed into a file that
// decodes, as a WAV track's header is fitted to the audio it holds.
#include "output/ape_encoding.h"
#include "output/output_settings.h"
#include "output/track_sink.h"

namespace {

bool OpenApe(TrackSinkState& state) { return StartApeTrack(state.entry, state.settings.apeLevel); }

bool AddApe(TrackSinkState&, std::span<const std::uint8_t> chunk) { return AddApeChunk(chunk); }

bool FinishApe(TrackSinkState&) { return FinishApeTrack(); }

void AbandonApe(TrackSinkState&) { FinishApeTrackAsItStands(); }

}  // namespace

const TrackSink apeSink = {OpenApe, AddApe, FinishApe, AbandonApe};
