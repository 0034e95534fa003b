// Data tracks: the sectors as read, 2048 or 2352 bytes each.
#include "output/track_sink.h"

const TrackSink isoSink = {CreateSinkFile, WriteSinkChunk, CloseSinkFile, KeepWhatWasWritten};
