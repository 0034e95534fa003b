// The encoded outputs of an audio track, as the extraction loop drives them:
// an MP3 stream whose output the loop writes into the track's file, or APE
// compression into a file the compressor creates itself. Each operation
// prints its own failure message.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "output/be_config.h"

// Opens the track's stream with the run's encoder configuration. False after its message.
bool OpenMp3Track(const BE_CONFIG& config);
// Encodes one chunk of 16-bit stereo samples. Returns the encoded bytes (in
// the run's MP3 buffer) and their count, or nullptr after its message, with
// the stream closed.
const std::uint8_t* EncodeMp3Chunk(const std::uint8_t* samples, std::uint32_t byteCount, std::uint32_t& produced);
// Flushes and closes the stream. Returns the flushed bytes and their count,
// or nullptr after its message, with the stream closed.
const std::uint8_t* FinishMp3Track(std::uint32_t& produced);
// Whether the finished file gets a VBR header, which the encoder then writes
// into the closed file by its name.
bool Mp3WantsVbrHeader(const BE_CONFIG& config);
void WriteMp3VbrHeader(const char* fileName);

// Starts compression into the entry's file at the run's compression level. False after its message.
bool StartApeTrack(const TrackEntry& entry, std::int32_t level);
// One chunk of CD-DA. False after its message.
bool AddApeChunk(const std::uint8_t* samples, std::uint32_t byteCount);
// Completes and closes the file. False after its message.
bool FinishApeTrack();
