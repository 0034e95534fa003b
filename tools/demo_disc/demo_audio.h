// The demo disc's music: a short, gentle piece synthesised from nothing but
// arithmetic, identical on every run.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `frames` stereo frames (interleaved left, right) at 44100 Hz.
void SynthesiseDemoAudio(std::int16_t* samples, std::size_t frames);
