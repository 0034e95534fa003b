// The proof that a track file holds what was read: CRC32 (zlib), MD5 and
// SHA-1 (libcrypto) of the whole file, and for a WAV the CRC32 of its audio
// data alone, the figure audio checkers compare. The bytes are added as they
// pass on to the file; a file whose bytes cannot be seen passing (an
// encoder's output, a header patched afterwards) is read back once instead.
#pragma once

#include <cstdint>
#include <span>

struct evp_md_ctx_st;

// Lower-case hex, terminated; CRC32 as 8 digits with its leading zeros.
struct TrackHashText {
    char crc32[9];
    char md5[33];
    char sha1[41];
    char audioCrc32[9];  // empty for a file without separate audio data
};

struct TrackHashes {
    evp_md_ctx_st* md5 = nullptr;
    evp_md_ctx_st* sha1 = nullptr;
    std::uint32_t crc32 = 0;
    std::uint32_t audioCrc32 = 0;
    std::uint64_t bytes = 0;  // added so far: the file's size once all is added
};

// Starts the three hashes; false after "Error: ..." when libcrypto has no digest to give.
bool InitTrackHashes(TrackHashes& h);
// Bytes of the file in order. audioData: they also belong to the audio data's CRC32.
void AddToTrackHashes(TrackHashes& h, std::span<const std::uint8_t> bytes, bool audioData = false);
// Completes the hashes into text and releases the contexts. withAudio: the
// audio data's CRC32 is given too.
void FinishTrackHashes(TrackHashes& h, TrackHashText& out, bool withAudio);
// Releases the contexts of hashes that will not be finished.
void DropTrackHashes(TrackHashes& h);
// Reads the named file once, whole, into the hashes; audioFrom: the offset
// where the audio data starts (a WAV's header size), or -1 for no audio data.
// False after "Error: Cannot read file (<name>) for its hashes" with the system's text.
bool HashFileBack(const char* name, TrackHashes& h, std::int64_t audioFrom);
