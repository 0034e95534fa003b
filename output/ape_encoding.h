// The APE flavour: the MAC APE library (our Monkey's Audio compressor,
// carried as resource "#109") is loaded once per run and stays loaded, one
// compressor serves every audio track of the run in turn, and the session's
// cleanup destroys it. The APE sink (output/ape_sink.cpp) drives the
// per-track start, add and finish.
#pragma once

#include <cstdint>
#include <span>

#include "ape/mac_api.h"
#include "disc/disc_info.h"

// CD audio as the compressor is told it: 16-bit stereo PCM at 44100 Hz.
inline constexpr mac::WAVEFORMATEX apeInputFormat = {mac::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// The library's file in the private folder, and the resource it comes from.
inline constexpr const char* kApeLibraryFile = "libMACDll.so";
inline constexpr const char* kApeLibraryResource = "#109";

// Prints "Verifying APE Encoding Support...", makes sure the private folder
// holds the library as carried (writing it when not), loads the file it
// checked, looks up its six entry points and prints its version. False after
// its message.
bool LoadApeEncoder();
// The run's one compressor. False after
// "Error: Failed to create the APE encoder (%d)" with the library's code.
bool CreateApeCompressor();
// Destroys the compressor when there is one; a compression still running
// is abandoned, its file left as far as it was written.
void DestroyApeCompressor();
// Where the library was provisioned ("" before LoadApeEncoder got that far).
const char* ApeLibraryPath();

// Starts compression into the entry's file at the run's compression level. False after its message.
bool StartApeTrack(const TrackEntry& entry, std::int32_t level);
// One chunk of CD-DA. False after its message.
bool AddApeChunk(std::span<const std::uint8_t> samples);
// Completes and closes the file. False after its message.
bool FinishApeTrack();
// The rip stopped inside the track: the audio received so far is completed
// into a file whose records and seek table say what it holds, as a finished
// file's do, so that it decodes as far as the rip got. Nothing is printed,
// and a compression the library refused is left as it stood.
void FinishApeTrackAsItStands();
