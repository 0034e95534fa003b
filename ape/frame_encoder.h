// One frame of a version 3990 file: the CRC word (with the "special codes
// follow" flag), the special codes, then one range-coded stream of residuals,
// Y before X in every block. Every frame starts from fresh state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ape/nn_filter.h"
#include "ape/output_stream.h"
#include "ape/predictor.h"

namespace ape {

struct LevelSetup {
    int level;
    std::uint32_t blocksPerFrame;
    int filterCount;
    NnShape filters[3];  // in the order the encoder applies them
};

constexpr LevelSetup kLevels[] = {
    {1000, 73728, 0, {}},
    {2000, 73728, 1, {{16, 11}}},
    {3000, 73728, 1, {{64, 11}}},
    {4000, 73728 * 4, 2, {{256, 13}, {32, 10}}},
    {5000, 73728 * 16, 3, {{1280, 15}, {256, 13}, {16, 11}}},
};

// The largest order each filter slot takes at any level.
constexpr int kNnSlotOrders[3] = {1280, 256, 16};

// The setup of `level`, or null for a level the format does not have.
const LevelSetup* FindLevel(int level);

// Frame flags ("special codes"). The names follow the samples: first and
// second of each interleaved pair.
constexpr std::uint32_t kSecondChannelSilent = 1;
constexpr std::uint32_t kFirstChannelSilent = 2;
constexpr std::uint32_t kPseudoStereo = 4;

// Blocks prepared and predicted at a time.
constexpr int kBatchBlocks = 4096;

constexpr bool LevelsFitSlots() {
    for (const LevelSetup& setup : kLevels)
        for (int slot = 0; slot < setup.filterCount; ++slot)
            if (setup.filters[slot].order > kNnSlotOrders[slot] || setup.filters[slot].order % 16) return false;
    return true;
}
static_assert(LevelsFitSlots());

// Every filter of a level has a vector loop of its own shape.
constexpr bool LevelShapesSpecialised() {
    for (const LevelSetup& setup : kLevels) {
        for (int slot = 0; slot < setup.filterCount; ++slot) {
            bool found = false;
            for (const NnShape& shape : kNnLevelShapes)
                found |= shape.order == setup.filters[slot].order && shape.shift == setup.filters[slot].shift;
            if (!found) return false;
        }
    }
    return true;
}
static_assert(LevelShapesSpecialised());

struct ChannelChain {
    Predictor predictor;
    NnFilter filters[3];
    std::uint8_t* slotStorage[3];  // room for the largest filter of each slot
    int filterCount;
};

struct FrameEncoder {
    ChannelChain x;
    ChannelChain y;
    std::int32_t* prepared;   // kBatchBlocks + 1: the previous X, then this batch's X
    std::int32_t* sides;      // kBatchBlocks: this batch's Y
    std::int32_t* residualX;  // kBatchBlocks
    std::int32_t* residualY;  // kBatchBlocks
};

// Bytes of storage a FrameEncoder needs, whatever the level (64-byte multiple).
std::size_t FrameEncoderStorageBytes();

// Lays the encoder out in `storage` (64-byte aligned, FrameEncoderStorageBytes()).
void FrameEncoderInit(FrameEncoder& encoder, std::uint8_t* storage);

// Sets the filters up for a level.
void FrameEncoderSetLevel(FrameEncoder& encoder, const LevelSetup& setup);

// The frame flags of `blocks` interleaved little-endian 16-bit stereo blocks.
std::uint32_t FrameSpecialCodes(const std::uint8_t* pcm, std::uint32_t blocks);

// Appends one frame of `blocks` (at least one) blocks to the stream.
void EncodeFrame(FrameEncoder& encoder, const std::uint8_t* pcm, std::uint32_t blocks, OutputStream& out);

}  // namespace ape
