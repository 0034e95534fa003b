#include "frame/console.h"
#include "output/ape_encoding.h"
#include "output/mp3_encoding.h"
#include "session/settings.h"
#include "session/stage_functions.h"

StageResult Mp3Encoder(SessionState&) {
    if (!settings.mp3Output) return StageResult::Next;
    if (!LoadMp3Encoder(settings.encoderConfig)) return StageResult::Failed;
    // One output buffer for every chunk of every track; the cleanup frees it.
    if (!AllocateMp3Buffer()) {
        ReportError("Error: Memory allocation failure");
        return StageResult::Failed;
    }
    return StageResult::Next;
}

StageResult ApeEncoder(SessionState&) {
    if (!settings.apeOutput || settings.mp3Output) return StageResult::Next;
    // One compressor for the whole run; the cleanup destroys it.
    if (!LoadApeEncoder() || !CreateApeCompressor()) return StageResult::Failed;
    return StageResult::Next;
}
