// The sign-sign adaptive FIR ("NN") filters of Monkey's Audio, encoder side.
// Each step predicts the input from the last `order` inputs (saturated to 16
// bits) with 16-bit weights, outputs the input minus the rounded prediction,
// and nudges every weight by the delta stored with its input, against the sign
// of the output. Deltas follow the 3.98 rule: +-32, +-16 or +-8 by the size of
// the input against a running average, halved at ages 1, 2 and 8.
//
// The weight update of a step is done at the start of the next one, fused with
// that step's dot product, so the weights are walked once per sample; the
// delta bookkeeping of the step moves one step later with it. The results are
// those of the plain order (dot product, adapt, delta update).
//
// The loop comes in one portable form and one per x86-64 instruction set; all
// give the same numbers. The best one the processor runs is chosen when the
// library loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ape {

struct NnFilter {
    int order;
    int shift;
    std::int16_t* weights;       // `order` entries, 64-byte aligned
    std::int16_t* input;         // history ring: kNnWindow + order + 1 entries
    std::int16_t* delta;         // same layout as `input`
    int position;                // slot of the current step in both rings
    std::int32_t average;        // running average of |input|
    std::int32_t lastInput;      // input of the previous step, whose deltas are still due
    std::int16_t lastDirection;  // -1, 0 or +1 times the previous delta window, still due
};

constexpr int kNnWindow = 512;

struct NnShape {
    int order;  // a multiple of 16
    int shift;  // at least 2
};

// The filters the compression levels use; the vector loops are specialised for them.
inline constexpr NnShape kNnLevelShapes[] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}};

// Bytes of storage one filter of `order` needs (a multiple of 64).
std::size_t NnFilterStorageBytes(int order);

// Lays the filter out in `storage` (64-byte aligned, NnFilterStorageBytes(order)) and resets it.
void NnFilterInit(NnFilter& filter, int order, int shift, std::uint8_t* storage);

// Back to the state at the start of a frame: all zero.
void NnFilterReset(NnFilter& filter);

// Filters `count` values in place (inputs in, outputs out), with the loop in use.
void NnFilterRun(NnFilter& filter, std::int32_t* values, int count);

// The forms of the loop, by the instruction set each needs (kNnPortable needs none).
enum class NnPath : std::uint8_t { kPortable, kSse2, kSse41, kAvx2, kAvx512 };
inline constexpr NnPath kNnPaths[] = {NnPath::kPortable, NnPath::kSse2, NnPath::kSse41, NnPath::kAvx2, NnPath::kAvx512};

// "portable", "sse2", "sse4.1", "avx2", "avx512bw".
const char* NnPathName(NnPath path);

// Whether this processor (and system) can run `path`.
bool NnPathAvailable(NnPath path);

// The path NnFilterRun takes now; the fastest available one unless NnUsePath changed it.
NnPath NnPathInUse();

// Makes NnFilterRun take `path` from now on (tests, benchmarks). False, and no
// change, when the processor cannot run it.
bool NnUsePath(NnPath path);

// Filters with the given path, which must be available. The state may be
// handed from one path to another between calls.
void NnFilterRunPath(NnPath path, NnFilter& filter, std::int32_t* values, int count);

}  // namespace ape
