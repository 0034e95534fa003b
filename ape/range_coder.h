// The range coder of Monkey's Audio 3.99 and the residual coding of file
// version 3990 (an adaptive "pivot" split into an overflow symbol from a fixed
// 64-symbol model and a uniformly coded base). Everything is inline: it runs
// twice per block.
#pragma once

#include <array>
#include <cstdint>

#include "ape/output_stream.h"

namespace ape {

struct RangeCoder {
    std::uint32_t low;  // 31 bits of interval start; bit 31 is a pending carry
    std::uint32_t range;
    std::uint32_t pending;  // 0xFF bytes held back until a carry is ruled in or out
    std::uint32_t held;     // the byte before them, still open to a carry
    OutputStream* out;
};

constexpr std::uint32_t kRangeTop = 1u << 31;
constexpr std::uint32_t kRangeBottom = kRangeTop >> 8;
constexpr unsigned kRangeShift = 23;

// Fixed model of the overflow symbol (file versions 3980 and later), total 65536.
// Symbols 21..63 are one wide; 63 escapes to a 32-bit overflow sent as raw bits.
struct OverflowModel {
    std::array<std::uint16_t, 64> cumulative;
    std::array<std::uint16_t, 64> width;
};

constexpr OverflowModel MakeOverflowModel() {
    constexpr std::uint16_t head[21] = {19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261, 119, 65,
                                        31,    19,    10,    6,    3,    3,    2,    1,   1,   1};
    OverflowModel model{};
    std::uint32_t sum = 0;
    for (int s = 0; s < 64; ++s) {
        const std::uint16_t w = s < 21 ? head[s] : 1;
        model.cumulative[s] = std::uint16_t(sum);
        model.width[s] = w;
        sum += w;
    }
    return model;
}

constexpr OverflowModel kOverflowModel = MakeOverflowModel();
static_assert(kOverflowModel.cumulative[21] == 65493 && kOverflowModel.cumulative[63] == 65535);

constexpr std::uint32_t kInitialKsum = (1u << 10) * 16;

inline void RangeCoderStart(RangeCoder& rc, OutputStream* out) {
    rc.low = 0;
    rc.range = kRangeTop;
    rc.pending = 0;
    rc.held = 0;
    rc.out = out;
}

// A long run of pending 0xFF bytes is possible in theory; it may not overrun the buffer.
inline void RangeCoderPutRun(RangeCoder& rc, std::uint8_t value) {
    OutputStream& out = *rc.out;
    for (; rc.pending; --rc.pending) {
        if (out.cursor == out.end) StreamSpill(out);
        *out.cursor++ = value;
    }
}

inline void RangeCoderNormalize(RangeCoder& rc) {
    while (rc.range <= kRangeBottom) {
        if (rc.low < (0xFFu << kRangeShift)) {
            *rc.out->cursor++ = std::uint8_t(rc.held);
            if (rc.pending) RangeCoderPutRun(rc, 0xFF);
            rc.held = rc.low >> kRangeShift;
        } else if (rc.low & kRangeTop) {
            *rc.out->cursor++ = std::uint8_t(rc.held + 1);
            if (rc.pending) RangeCoderPutRun(rc, 0x00);
            rc.held = (rc.low >> kRangeShift) & 0xFF;
        } else {
            ++rc.pending;
        }
        rc.low = (rc.low << 8) & (kRangeTop - 1);
        rc.range <<= 8;
    }
}

// A symbol of a 16-bit model.
inline void RangeCoderEncodeFrequency(RangeCoder& rc, std::uint32_t cumulative, std::uint32_t width) {
    RangeCoderNormalize(rc);
    const std::uint32_t q = rc.range >> 16;
    rc.range = q * width;
    rc.low += q * cumulative;
}

// `bits` (at most 16) raw bits.
inline void RangeCoderEncodeBits(RangeCoder& rc, std::uint32_t value, unsigned bits) {
    RangeCoderNormalize(rc);
    rc.range >>= bits;
    rc.low += rc.range * value;
}

// A value below `total`, all equally likely.
inline void RangeCoderEncodeUniform(RangeCoder& rc, std::uint32_t value, std::uint32_t total) {
    RangeCoderNormalize(rc);
    const std::uint32_t q = rc.range / total;
    rc.range = q;
    rc.low += q * value;
}

// Ends a frame: the open bytes, one closing byte, then three zero bytes so a
// decoder's read-ahead stays inside the frame.
inline void RangeCoderFinish(RangeCoder& rc) {
    RangeCoderNormalize(rc);
    const std::uint32_t last = (rc.low >> kRangeShift) + 1;
    OutputStream& out = *rc.out;
    if (out.cursor > out.limit) StreamSpill(out);
    if (last > 0xFF) {
        *out.cursor++ = std::uint8_t(rc.held + 1);
        if (rc.pending) RangeCoderPutRun(rc, 0x00);
    } else {
        *out.cursor++ = std::uint8_t(rc.held);
        if (rc.pending) RangeCoderPutRun(rc, 0xFF);
    }
    if (out.cursor > out.limit) StreamSpill(out);
    *out.cursor++ = std::uint8_t(last);
    *out.cursor++ = 0;
    *out.cursor++ = 0;
    *out.cursor++ = 0;
}

// One prediction residual, with its channel's running sum `ksum`.
[[gnu::always_inline]] inline void EncodeResidual(RangeCoder& rc, std::uint32_t& ksum, std::int32_t residual) {
    const std::uint32_t r = std::uint32_t(residual);
    const std::uint32_t u = residual > 0 ? 2 * r - 1 : 0u - 2 * r;  // 0, 1, -1, 2, -2 ... -> 0, 1, 2, 3, 4 ...
    std::uint32_t pivot = ksum >> 5;
    if (pivot == 0) pivot = 1;
    const std::uint32_t overflow = u / pivot;
    const std::uint32_t base = u - overflow * pivot;
    ksum += (u >> 1) + (u & 1) - ((ksum + 16) >> 5);

    if (overflow < 63) {
        RangeCoderEncodeFrequency(rc, kOverflowModel.cumulative[overflow], kOverflowModel.width[overflow]);
    } else {
        RangeCoderEncodeFrequency(rc, kOverflowModel.cumulative[63], kOverflowModel.width[63]);
        RangeCoderEncodeBits(rc, overflow >> 16, 16);
        RangeCoderEncodeBits(rc, overflow & 0xFFFF, 16);
    }

    if (pivot < 0x10000) {
        RangeCoderEncodeUniform(rc, base, pivot);
    } else {
        const unsigned shift = 16u - unsigned(__builtin_clz(pivot));  // bit length of pivot, less 16
        RangeCoderEncodeUniform(rc, base >> shift, (pivot >> shift) + 1);
        RangeCoderEncodeUniform(rc, base & ((1u << shift) - 1), 1u << shift);
    }
}

}  // namespace ape
