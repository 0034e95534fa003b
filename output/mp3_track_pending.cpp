// MP3 tracks until the MP3 encoder is part of the build. The MP3 encoder
// stage stops such runs before any track is read, so none of these is
// reached in a run; each still says plainly that the flavour is missing.
#include "frame/console.h"
#include "output/track_output.h"

namespace {

void SayMp3IsMissing() { ConsolePrint("Error: This build does not have MP3 encoding yet\r\n"); }

}  // namespace

bool OpenMp3Track() {
    SayMp3IsMissing();
    return false;
}

const std::uint8_t* EncodeMp3Chunk(const std::uint8_t*, std::uint32_t, std::uint32_t& produced) {
    produced = 0;
    SayMp3IsMissing();
    return nullptr;
}

const std::uint8_t* FinishMp3Track(std::uint32_t& produced) {
    produced = 0;
    SayMp3IsMissing();
    return nullptr;
}

bool Mp3WantsVbrHeader() { return false; }

void WriteMp3VbrHeader(const char*) {}
