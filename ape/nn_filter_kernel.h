// The vector form of the NN filter loop, written once over a small set of
// vector operations that each instruction set provides. Every file that
// includes this is built for one instruction set (its own compiler flags), so
// everything here has internal linkage, and no function template of the
// standard library (which the compiler may emit out of line, shared at link
// time) is used: a copy built for a newer instruction set must never stand in
// for the baseline one.
//
// The filter's serial chain is sign of output -> weight update -> dot product
// -> output; everything else is kept off it:
// - The newest kTop inputs, deltas and their weights live in registers. The
//   rings in memory are read only where they were written several steps ago,
//   so no load waits on a store the processor could not forward. A delta goes
//   to memory once its last halving is done (at age 8).
// - The output, its sign and the next update's multiplier stay in vector
//   registers; the rounding is done without the 64-bit add:
//   (p + 2^(s-1)) >> s == ((p >> (s-1)) + 1) >> 1 for s >= 2.
#pragma once

#include <immintrin.h>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ape/nn_filter.h"

namespace ape {
namespace {

inline std::int16_t Saturate16(std::int32_t v) {
    v = v < -32768 ? -32768 : v;
    return std::int16_t(v > 32767 ? 32767 : v);
}

// The delta a step with input `x` stores, and the running average moved on by
// it. Without branches: the input's sign and size follow the music, and a
// mispredicted branch would cost more than the whole step of a short filter.
inline std::int16_t NewDelta(std::int32_t x, std::int32_t& average) {
    const std::int32_t negative = x >> 31;  // -1 or 0
    const std::uint32_t magnitude = (std::uint32_t(x) ^ std::uint32_t(negative)) - std::uint32_t(negative);
    const std::uint32_t avg = std::uint32_t(average);  // never negative
    // 32 above three times the average, 16 above 4/3 of it, 8 above 0.
    const std::int32_t step =
        8 * ((magnitude > 0) + (magnitude > avg + avg / 3) + 2 * (std::uint64_t(magnitude) > std::uint64_t(avg) * 3));
    average = std::int32_t(std::int64_t(avg) + (std::int64_t(magnitude) - std::int64_t(avg)) / 16);
    return std::int16_t((step ^ ~negative) - ~negative);  // +step for a negative input, else -step
}

inline std::int16_t DirectionOf(std::int32_t output) { return output > 0 ? -1 : (output < 0 ? 1 : 0); }

// A delta is halved at ages 1, 2 and 8; after that it is settled.
constexpr int kSettledAge = 8;

#if defined(__SSE2__)
// Eight lanes; the newest 16 lags in two registers each.
struct Sse2 {
    using V = __m128i;
    using Dir = __m128i;  // sign of the last output in every 16-bit lane, -1..1
    static constexpr int kLanes = 8;
    static constexpr int kTop = 16;

    static V Zero() { return _mm_setzero_si128(); }
    static V Load(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
    static V LoadU(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(std::int16_t* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
    static void StoreU(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Splat32(std::int32_t v) { return _mm_set1_epi32(v); }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V Sra32(V v, int bits) { return _mm_srai_epi32(v, bits); }
    static std::int32_t Lane0(V v) { return _mm_cvtsi128_si32(v); }
    static V MulAdd(V sum, V w, V x) { return _mm_add_epi32(sum, _mm_madd_epi16(w, x)); }
    static V Total(V sum) {
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        return _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    }
    static Dir DirFromOutput(V y) {
        return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(y, y), _mm_set1_epi16(-1)), _mm_set1_epi16(1));
    }
    static Dir DirFromLast(std::int16_t lastDirection) { return _mm_set1_epi16(std::int16_t(-lastDirection)); }
    static V Adapt(V w, V d, Dir sign) { return _mm_sub_epi16(w, _mm_mullo_epi16(d, sign)); }
    // Drops the oldest lag, appends `v` as the newest.
    static void ShiftIn(V* top, std::int16_t v) {
        top[0] = _mm_or_si128(_mm_srli_si128(top[0], 2), _mm_slli_si128(top[1], 14));
        top[1] = _mm_insert_epi16(_mm_srli_si128(top[1], 2), v, 7);
    }
    // Halves the deltas of ages 1, 2 and 8: lanes 14, 13 and 7 of the top.
    static void Decay(V* top) {
        const V low = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
        const V high = _mm_setr_epi16(0, 0, 0, 0, 0, -1, -1, 0);
        top[0] = _mm_or_si128(_mm_andnot_si128(low, top[0]), _mm_and_si128(low, _mm_srai_epi16(top[0], 1)));
        top[1] = _mm_or_si128(_mm_andnot_si128(high, top[1]), _mm_and_si128(high, _mm_srai_epi16(top[1], 1)));
    }
    static std::int16_t Settled(const V* top) { return std::int16_t(_mm_extract_epi16(top[0], 7)); }
};
#endif

#if defined(__SSE4_1__)
// As Sse2, with the sign, align and blend instructions of SSSE3 and SSE4.1.
struct Sse41 : Sse2 {
    static Dir DirFromOutput(V y) { return _mm_packs_epi32(y, y); }
    static V Adapt(V w, V d, Dir sign) { return _mm_sub_epi16(w, _mm_sign_epi16(d, sign)); }
    static void ShiftIn(V* top, std::int16_t v) {
        top[0] = _mm_alignr_epi8(top[1], top[0], 2);
        top[1] = _mm_alignr_epi8(_mm_cvtsi32_si128(v), top[1], 2);
    }
    static void Decay(V* top) {
        top[0] = _mm_blend_epi16(top[0], _mm_srai_epi16(top[0], 1), 0x80);
        top[1] = _mm_blend_epi16(top[1], _mm_srai_epi16(top[1], 1), 0x60);
    }
};
#endif

#if defined(__AVX2__)
// Sixteen lanes; the newest 16 lags in one register each.
struct Avx2 {
    using V = __m256i;
    using Dir = __m256i;  // the last output saturated to 16 bits, in every lane
    static constexpr int kLanes = 16;
    static constexpr int kTop = 16;

    static V Zero() { return _mm256_setzero_si256(); }
    static V Load(const std::int16_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
    static V LoadU(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(std::int16_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
    static void StoreU(std::int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V Splat32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V Sra32(V v, int bits) { return _mm256_srai_epi32(v, bits); }
    static std::int32_t Lane0(V v) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(v)); }
    static V MulAdd(V sum, V w, V x) { return _mm256_add_epi32(sum, _mm256_madd_epi16(w, x)); }
    static V Total(V sum) {
        sum = _mm256_add_epi32(sum, _mm256_permute2x128_si256(sum, sum, 0x01));
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, 0x4E));
        return _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, 0xB1));
    }
    static Dir DirFromOutput(V y) { return _mm256_packs_epi32(y, y); }
    static Dir DirFromLast(std::int16_t lastDirection) { return _mm256_set1_epi16(std::int16_t(-lastDirection)); }
    static V Adapt(V w, V d, Dir sign) { return _mm256_sub_epi16(w, _mm256_sign_epi16(d, sign)); }
    static void ShiftIn(V* top, std::int16_t v) {
        const V carry = _mm256_permute2x128_si256(top[0], _mm256_castsi128_si256(_mm_cvtsi32_si128(v)), 0x21);
        top[0] = _mm256_alignr_epi8(carry, top[0], 2);
    }
    static void Decay(V* top) {
        const V lanes = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0);
        top[0] = _mm256_blendv_epi8(top[0], _mm256_srai_epi16(top[0], 1), lanes);
    }
    static std::int16_t Settled(const V* top) {
        return std::int16_t(_mm_extract_epi16(_mm256_castsi256_si128(top[0]), 7));
    }
};
#endif

#if defined(__AVX512BW__)
// Thirty-two lanes; the newest 32 lags in one register each. The sum is
// folded down to 128 bits and its sign spread back, as a 512-bit register has
// no sign instruction to apply it with.
struct Avx512 {
    using V = __m512i;
    using Dir = __m512i;  // sign of the last output in every 16-bit lane, -1..1
    static constexpr int kLanes = 32;
    static constexpr int kTop = 32;

    static V Zero() { return _mm512_setzero_si512(); }
    static V Load(const std::int16_t* p) { return _mm512_load_si512(p); }
    static V LoadU(const std::int16_t* p) { return _mm512_loadu_si512(p); }
    static void Store(std::int16_t* p, V v) { _mm512_store_si512(p, v); }
    static void StoreU(std::int16_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V Splat32(std::int32_t v) { return _mm512_set1_epi32(v); }
    static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V Sra32(V v, int bits) { return _mm512_srai_epi32(v, unsigned(bits)); }
    static std::int32_t Lane0(V v) { return _mm_cvtsi128_si32(_mm512_castsi512_si128(v)); }
    static V MulAdd(V sum, V w, V x) { return _mm512_add_epi32(sum, _mm512_madd_epi16(w, x)); }
    // The total in the low four lanes; the others are left undefined.
    static V Total(V sum) {
        const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
        __m128i quarter = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        quarter = _mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0x4E));
        return _mm512_castsi128_si512(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xB1)));
    }
    static Dir DirFromOutput(V y) {
        const __m128i low = _mm512_castsi512_si128(y);
        const __m128i sign =
            _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(low, low), _mm_set1_epi16(-1)), _mm_set1_epi16(1));
        return _mm512_broadcastw_epi16(sign);
    }
    static Dir DirFromLast(std::int16_t lastDirection) { return _mm512_set1_epi16(std::int16_t(-lastDirection)); }
    static V Adapt(V w, V d, Dir sign) { return _mm512_sub_epi16(w, _mm512_mullo_epi16(d, sign)); }
    static void ShiftIn(V* top, std::int16_t v) {
        const V carry = _mm512_alignr_epi32(_mm512_castsi128_si512(_mm_cvtsi32_si128(v)), top[0], 4);
        top[0] = _mm512_alignr_epi8(carry, top[0], 2);
    }
    static void Decay(V* top) {
        constexpr __mmask32 lanes = (1u << 30) | (1u << 29) | (1u << 23);
        top[0] = _mm512_mask_srai_epi16(top[0], lanes, top[0], 1);
    }
    static std::int16_t Settled(const V* top) {
        return std::int16_t(_mm_extract_epi16(_mm512_extracti32x4_epi32(top[0], 2), 7));
    }
};
#endif

// `kOrder` and `kShift` 0: the filter's own, read at run time.
template <class Isa, int kOrder, int kShift>
void RunVector(NnFilter& f, std::int32_t* values, int count) {
    using V = typename Isa::V;
    constexpr int kLanes = Isa::kLanes;
    constexpr int kTop = Isa::kTop;
    constexpr int kTopVectors = kTop / kLanes;
    static_assert(kTop > kSettledAge + 1 && kTop % kLanes == 0);
    const int order = kOrder ? kOrder : f.order;
    const int shift = kOrder ? kShift : f.shift;
    const int memoryVectors = (order - kTop) / kLanes;
    std::int16_t* const weights = f.weights;
    std::int16_t* const inputs = f.input;
    std::int16_t* const deltas = f.delta;
    const int wrapAt = kNnWindow + order + 1;
    int position = f.position;
    std::int32_t average = f.average;
    std::int32_t lastInput = f.lastInput;

    // Top lane j stands for lag kTop - j; its weight is weights[order - kTop + j].
    V topWeights[kTopVectors], topDeltas[kTopVectors], topInputs[kTopVectors];
    for (int j = 0; j < kTopVectors; ++j) {
        topWeights[j] = Isa::Load(weights + order - kTop + j * kLanes);
        topDeltas[j] = Isa::LoadU(deltas + position - 1 - kTop + j * kLanes);
        topInputs[j] = Isa::LoadU(inputs + position - kTop + j * kLanes);
    }
    typename Isa::Dir direction = Isa::DirFromLast(f.lastDirection);
    const V one = Isa::Splat32(1);

    for (int i = 0; i < count; ++i) {
        const std::int16_t* d = deltas + position - 1 - order;
        const std::int16_t* in = inputs + position - order;
        V sum0 = Isa::Zero(), sum1 = Isa::Zero();
        int v = 0;
        for (; v + 2 <= memoryVectors; v += 2) {
            std::int16_t* w = weights + v * kLanes;
            const V w0 = Isa::Adapt(Isa::Load(w), Isa::LoadU(d + v * kLanes), direction);
            const V w1 = Isa::Adapt(Isa::Load(w + kLanes), Isa::LoadU(d + (v + 1) * kLanes), direction);
            Isa::Store(w, w0);
            Isa::Store(w + kLanes, w1);
            sum0 = Isa::MulAdd(sum0, w0, Isa::LoadU(in + v * kLanes));
            sum1 = Isa::MulAdd(sum1, w1, Isa::LoadU(in + (v + 1) * kLanes));
        }
        if (v < memoryVectors) {
            std::int16_t* w = weights + v * kLanes;
            const V w0 = Isa::Adapt(Isa::Load(w), Isa::LoadU(d + v * kLanes), direction);
            Isa::Store(w, w0);
            sum0 = Isa::MulAdd(sum0, w0, Isa::LoadU(in + v * kLanes));
        }
        for (int j = 0; j < kTopVectors; ++j) {
            topWeights[j] = Isa::Adapt(topWeights[j], topDeltas[j], direction);
            sum1 = Isa::MulAdd(sum1, topWeights[j], topInputs[j]);
        }
        const V dot = Isa::Total(Isa::Add32(sum0, sum1));
        const V rounded = Isa::Sra32(Isa::Add32(Isa::Sra32(dot, shift - 1), one), 1);
        const std::int32_t x = values[i];
        const V output = Isa::Sub32(Isa::Splat32(x), rounded);
        direction = Isa::DirFromOutput(output);
        values[i] = Isa::Lane0(output);

        // The previous step's delta, then this step's input.
        Isa::ShiftIn(topDeltas, NewDelta(lastInput, average));
        Isa::Decay(topDeltas);
        deltas[position - 1 - kSettledAge] = Isa::Settled(topDeltas);
        const std::int16_t saturated = Saturate16(x);
        inputs[position] = saturated;
        Isa::ShiftIn(topInputs, saturated);
        lastInput = x;
        if (++position == wrapAt) {
            const std::size_t keep = std::size_t(order + 1) * sizeof(std::int16_t);
            std::memmove(inputs, inputs + kNnWindow, keep);
            std::memmove(deltas, deltas + kNnWindow, keep);
            position = order + 1;
        }
    }

    for (int j = 0; j < kTopVectors; ++j) {
        Isa::Store(weights + order - kTop + j * kLanes, topWeights[j]);
        Isa::StoreU(deltas + position - 1 - kTop + j * kLanes, topDeltas[j]);
    }
    f.position = position;
    f.average = average;
    f.lastInput = lastInput;
    if (count > 0) f.lastDirection = DirectionOf(values[count - 1]);
}

// The loop specialised for the filter's shape when it is one of the levels', else the general one.
template <class Isa, std::size_t... kShape>
void RunVectorShaped(NnFilter& f, std::int32_t* values, int count, std::index_sequence<kShape...>) {
    const bool done =
        ((f.order == kNnLevelShapes[kShape].order && f.shift == kNnLevelShapes[kShape].shift &&
          (RunVector<Isa, kNnLevelShapes[kShape].order, kNnLevelShapes[kShape].shift>(f, values, count), true)) ||
         ...);
    if (!done) RunVector<Isa, 0, 0>(f, values, count);
}

template <class Isa>
void RunVectorAnyShape(NnFilter& f, std::int32_t* values, int count) {
    RunVectorShaped<Isa>(f, values, count,
                         std::make_index_sequence<sizeof kNnLevelShapes / sizeof kNnLevelShapes[0]>());
}

}  // namespace

// One per instruction set, each in its own file built for it.
void NnFilterRunSse2(NnFilter& filter, std::int32_t* values, int count);
void NnFilterRunSse41(NnFilter& filter, std::int32_t* values, int count);
void NnFilterRunAvx2(NnFilter& filter, std::int32_t* values, int count);
void NnFilterRunAvx512(NnFilter& filter, std::int32_t* values, int count);

}  // namespace ape
