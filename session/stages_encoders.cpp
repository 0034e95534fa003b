#include "output/ape_encoding.h"
#include "session/settings.h"
#include "session/stage_functions.h"

StageResult Mp3Encoder(SessionState&) {
    if (!settings.mp3Output) return StageResult::Next;
    return NotBuiltYet("7a", "MP3 encoder");
}

StageResult ApeEncoder(SessionState&) {
    if (!settings.apeOutput || settings.mp3Output) return StageResult::Next;
    // One compressor for the whole run; the cleanup destroys it.
    if (!LoadApeEncoder() || !CreateApeCompressor()) return StageResult::Failed;
    return StageResult::Next;
}
