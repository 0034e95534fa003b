// The track hashes left out, for the measure of what hashing costs a rip:
// linked into a second build of the program ahead of the output library, so
// that its hashing file is never taken from the archive. Sizes are still
// counted, so the dump log stays whole; every hash reads as empty.
#include "output/track_hashes.h"

#include "platform/files.h"

bool InitTrackHashes(TrackHashes& h) {
    h = TrackHashes{};
    return true;
}

void AddToTrackHashes(TrackHashes& h, std::span<const std::uint8_t> bytes, bool) { h.bytes += bytes.size(); }

void FinishTrackHashes(TrackHashes&, TrackHashText& out, bool) {
    out.crc32[0] = out.md5[0] = out.sha1[0] = out.audioCrc32[0] = '\0';
}

void DropTrackHashes(TrackHashes&) {}

bool HashFileBack(const char* name, TrackHashes& h, std::int64_t) {
    h = TrackHashes{};
    h.bytes = FileSizeOrZero(name);
    return true;
}
