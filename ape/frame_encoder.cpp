/*
 * Encodes one frame of interleaved 16-bit stereo PCM. It writes a CRC word, optional special
 * codes, and then a range-coded stream of residuals. Each channel is a chain of one predictor
 * followed by up to three NN filters, and each chain is reset at the start of every frame.
 * FrameEncoderInit lays out the four batch arrays and every filter slot inside one caller-supplied
 * buffer, with each slot sized for its largest order. FrameEncoderSetLevel then picks which slots
 * are active and their shapes. Samples move through in batches of kBatchBlocks, with prepared[0]
 * carrying the last X from one batch into the next.
 */
#include "ape/frame_encoder.h"

#include "ape/crc32.h"
#include "ape/range_coder.h"

namespace ape {
namespace {

constexpr std::size_t RoundUp64(std::size_t n) { return (n + 63) & ~std::size_t(63); }

// Each of the four batch arrays is 4097 ints (16388 bytes), rounded up to 16448 so that every
// array starts on a 64-byte boundary.
constexpr std::size_t kBatchArrayBytes = RoundUp64((kBatchBlocks + 1) * sizeof(std::int32_t));

// Two little-endian bytes are read as a signed 16-bit value, so FF FF gives -1.
inline std::int32_t Sample(const std::uint8_t* p) { return std::int16_t(std::uint16_t(p[0] | p[1] << 8)); }

void PutWord(OutputStream& out, std::uint32_t word) {
    // The word is written most significant byte first. The stream is spilled first once the cursor
    // has passed its limit.
    if (out.cursor > out.limit) StreamSpill(out);
    out.cursor[0] = std::uint8_t(word >> 24);
    out.cursor[1] = std::uint8_t(word >> 16);
    out.cursor[2] = std::uint8_t(word >> 8);
    out.cursor[3] = std::uint8_t(word);
    out.cursor += 4;
}

void ResetChain(ChannelChain& chain) {
    PredictorReset(chain.predictor);
    for (int i = 0; i < chain.filterCount; ++i) NnFilterReset(chain.filters[i]);
}

void RunChain(ChannelChain& chain, const std::int32_t* a, const std::int32_t* b, std::int32_t* out, int count) {
    PredictorRun(chain.predictor, a, b, out, count);
    for (int i = 0; i < chain.filterCount; ++i) NnFilterRun(chain.filters[i], out, count);
}

// X (mid) and Y (side) of a batch; prepared[0] already holds the X before it.
void PrepareBatch(FrameEncoder& e, const std::uint8_t* pcm, int count) {
    for (int i = 0; i < count; ++i, pcm += 4) {
        const std::int32_t first = Sample(pcm);
        const std::int32_t second = Sample(pcm + 2);
        // Y is second minus first, and X is first plus Y/2, truncated toward zero. So 10 and 15
        // give Y 5 and X 12, while 15 and 10 give Y -5 and X 13.
        const std::int32_t side = second - first;
        e.sides[i] = side;
        e.prepared[i + 1] = first + side / 2;
    }
}

struct ResidualCoder {
    RangeCoder rc;
    std::uint32_t ksumX;
    std::uint32_t ksumY;
};

inline void SpillIfFull(RangeCoder& rc) {
    if (rc.out->cursor > rc.out->limit) StreamSpill(*rc.out);
}

// Y is predicted from the previous X, X from the current Y; Y is coded first
// in every block so a decoder has what each prediction needs.
void CodeStereoBatch(FrameEncoder& e, ResidualCoder& coder, int count) {
    // prepared[i] is the X of the block before i, so Y's cross input lags by one block. X uses the
    // current Y.
    RunChain(e.y, e.sides, e.prepared, e.residualY, count);
    RunChain(e.x, e.prepared + 1, e.sides, e.residualX, count);
    for (int i = 0; i < count; ++i) {
        SpillIfFull(coder.rc);
        EncodeResidual(coder.rc, coder.ksumY, e.residualY[i]);
        EncodeResidual(coder.rc, coder.ksumX, e.residualX[i]);
    }
}

// Both channels equal: Y is all zero and only X is coded, with no cross input.
void CodeMonoBatch(FrameEncoder& e, ResidualCoder& coder, int count) {
    RunChain(e.x, e.prepared + 1, nullptr, e.residualX, count);
    for (int i = 0; i < count; ++i) {
        SpillIfFull(coder.rc);
        EncodeResidual(coder.rc, coder.ksumX, e.residualX[i]);
    }
}

}  // namespace

const LevelSetup* FindLevel(int level) {
    for (const LevelSetup& setup : kLevels)
        if (setup.level == level) return &setup;
    return nullptr;
}

std::size_t FrameEncoderStorageBytes() {
    std::size_t bytes = 4 * kBatchArrayBytes;
    // Each of the three slots needs room twice, once for the X chain and once for the Y chain.
    for (int order : kNnSlotOrders) bytes += 2 * NnFilterStorageBytes(order);
    return bytes;
}

void FrameEncoderInit(FrameEncoder& encoder, std::uint8_t* storage) {
    // The arrays are carved out one after another, each taking kBatchArrayBytes.
    std::int32_t** arrays[] = {&encoder.prepared, &encoder.sides, &encoder.residualX, &encoder.residualY};
    for (std::int32_t** array : arrays) {
        *array = reinterpret_cast<std::int32_t*>(storage);
        storage += kBatchArrayBytes;
    }
    for (ChannelChain* chain : {&encoder.x, &encoder.y}) {
        for (int slot = 0; slot < 3; ++slot) {
            chain->slotStorage[slot] = storage;
            // Each slot is first set up at its largest order with shift 11, so it has valid state
            // before any level is chosen.
            NnFilterInit(chain->filters[slot], kNnSlotOrders[slot], 11, storage);
            storage += NnFilterStorageBytes(kNnSlotOrders[slot]);
        }
        chain->filterCount = 0;
    }
}

void FrameEncoderSetLevel(FrameEncoder& encoder, const LevelSetup& setup) {
    for (ChannelChain* chain : {&encoder.x, &encoder.y}) {
        // Only the level's first filterCount slots are set up again, inside their own storage.
        // Higher slots are left alone, and RunChain never reaches them.
        for (int slot = 0; slot < setup.filterCount; ++slot) {
            NnFilterInit(chain->filters[slot], setup.filters[slot].order, setup.filters[slot].shift,
                         chain->slotStorage[slot]);
        }
        chain->filterCount = setup.filterCount;
    }
}

std::uint32_t FrameSpecialCodes(const std::uint8_t* pcm, std::uint32_t blocks) {
    std::uint32_t anyFirst = 0, anySecond = 0, anySide = 0;
    for (std::uint32_t i = 0; i < blocks; ++i, pcm += 4) {
        const std::uint32_t first = std::uint32_t(pcm[0] | pcm[1] << 8);
        const std::uint32_t second = std::uint32_t(pcm[2] | pcm[3] << 8);
        anyFirst |= first;
        anySecond |= second;
        // The XOR is zero only when the two samples of a pair are equal. Two silent channels
        // therefore also set kPseudoStereo, making codes 7.
        anySide |= first ^ second;
    }
    std::uint32_t codes = 0;
    if (anySecond == 0) codes |= kSecondChannelSilent;
    if (anyFirst == 0) codes |= kFirstChannelSilent;
    if (anySide == 0) codes |= kPseudoStereo;
    return codes;
}

void EncodeFrame(FrameEncoder& e, const std::uint8_t* pcm, std::uint32_t blocks, OutputStream& out) {
    const std::uint32_t crc = Crc32(pcm, std::size_t(blocks) * 4);
    const std::uint32_t codes = FrameSpecialCodes(pcm, blocks);
    // The CRC is shifted down one bit, and the freed top bit says whether a special-codes word
    // follows.
    PutWord(out, (crc >> 1) | (codes ? 0x80000000u : 0u));
    if (codes) PutWord(out, codes);

    ResetChain(e.x);
    ResetChain(e.y);
    ResidualCoder coder;
    RangeCoderStart(coder.rc, &out);
    coder.ksumX = coder.ksumY = kInitialKsum;
    const std::uint32_t bothSilent = kFirstChannelSilent | kSecondChannelSilent;
    // When both channels are silent, no residuals are coded, but the range coder is still started
    // and finished.
    const bool nothingCoded = (codes & bothSilent) == bothSilent;

    // The first block of each frame sees 0 as its previous X.
    e.prepared[0] = 0;
    for (std::uint32_t start = 0; start < blocks && !nothingCoded; start += kBatchBlocks) {
        const int count = int(blocks - start < std::uint32_t(kBatchBlocks) ? blocks - start : kBatchBlocks);
        PrepareBatch(e, pcm + std::size_t(start) * 4, count);
        if (codes & kPseudoStereo) CodeMonoBatch(e, coder, count);
        else CodeStereoBatch(e, coder, count);
        // The batch's last X becomes the previous X for the next batch.
        e.prepared[0] = e.prepared[count];
    }
    RangeCoderFinish(coder.rc);
}

}  // namespace ape
