// APE tracks until the APE encoder is part of the build. The APE encoder
// stage stops such runs before any track is read, so none of these is
// reached in a run; each still says plainly that the flavour is missing.
#include "frame/console.h"
#include "output/track_output.h"

namespace {

void SayApeIsMissing() { ConsolePrint("Error: This build does not have APE encoding yet\r\n"); }

}  // namespace

bool StartApeTrack(const TrackEntry&) {
    SayApeIsMissing();
    return false;
}

bool AddApeChunk(const std::uint8_t*, std::uint32_t) {
    SayApeIsMissing();
    return false;
}

bool FinishApeTrack() {
    SayApeIsMissing();
    return false;
}
