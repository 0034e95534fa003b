#include "ape/nn_filter.h"

#include <cstring>
#include <immintrin.h>

namespace ape {
namespace {

constexpr std::size_t RoundUp64(std::size_t n) { return (n + 63) & ~std::size_t(63); }

inline std::int16_t Saturate16(std::int32_t v) {
    return v > 32767 ? std::int16_t(32767) : v < -32768 ? std::int16_t(-32768) : std::int16_t(v);
}

// Output of one step from its input and the (wrapping 32-bit) dot product.
inline std::int32_t Residual(std::int32_t input, std::uint32_t dot, int shift) {
    const std::int64_t rounded = (std::int64_t(std::int32_t(dot)) + (std::int64_t(1) << (shift - 1))) >> shift;
    return std::int32_t(std::uint32_t(input) - std::uint32_t(rounded));
}

// The delta bookkeeping of the previous step, whose slot is position - 1.
inline void UpdateDeltas(NnFilter& f) {
    std::int16_t* d = f.delta + f.position;
    const std::int32_t x = f.lastInput;
    const std::uint32_t magnitude = x < 0 ? 0u - std::uint32_t(x) : std::uint32_t(x);
    const std::int64_t avg = f.average;
    std::int16_t step = 0;
    if (std::int64_t(magnitude) > avg * 3) step = 32;
    else if (std::int64_t(magnitude) > avg + avg / 3) step = 16;
    else if (magnitude > 0) step = 8;
    d[-1] = x < 0 ? step : std::int16_t(-step);
    f.average = std::int32_t(avg + (std::int64_t(magnitude) - avg) / 16);
    d[-2] = std::int16_t(d[-2] >> 1);
    d[-3] = std::int16_t(d[-3] >> 1);
    d[-9] = std::int16_t(d[-9] >> 1);
}

// Stores the input of this step and moves on; the rings slide back when full.
inline void Advance(NnFilter& f, std::int32_t x, std::int32_t y) {
    f.input[f.position] = Saturate16(x);
    f.lastInput = x;
    f.lastDirection = y > 0 ? -1 : (y < 0 ? 1 : 0);
    if (++f.position == kNnWindow + f.order + 1) {
        const std::size_t keep = std::size_t(f.order + 1) * sizeof(std::int16_t);
        std::memmove(f.input, f.input + kNnWindow, keep);
        std::memmove(f.delta, f.delta + kNnWindow, keep);
        f.position = f.order + 1;
    }
}

__attribute__((target("avx2"))) void RunAvx2(NnFilter& f, std::int32_t* values, int count) {
    const int n = f.order;
    for (int i = 0; i < count; ++i) {
        std::int16_t* w = f.weights;
        const std::int16_t* d = f.delta + f.position - 1 - n;
        const std::int16_t* in = f.input + f.position - n;
        const __m256i direction = _mm256_set1_epi16(f.lastDirection);
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < n; k += 16) {
            __m256i wk = _mm256_load_si256(reinterpret_cast<const __m256i*>(w + k));
            const __m256i dk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k));
            wk = _mm256_add_epi16(wk, _mm256_sign_epi16(dk, direction));
            _mm256_store_si256(reinterpret_cast<__m256i*>(w + k), wk);
            const __m256i ik = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(wk, ik));
        }
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        const std::int32_t x = values[i];
        const std::int32_t y = Residual(x, std::uint32_t(_mm_cvtsi128_si32(s)), f.shift);
        UpdateDeltas(f);
        Advance(f, x, y);
        values[i] = y;
    }
}

using RunFn = void (*)(NnFilter&, std::int32_t*, int);

// Runs while the library loads, before the compiler's own CPU probe may have run.
RunFn ChooseRun() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? RunAvx2 : NnFilterRunGeneric;
}

const RunFn kRun = ChooseRun();

}  // namespace

std::size_t NnFilterStorageBytes(int order) {
    const std::size_t ring = std::size_t(kNnWindow + order + 1) * sizeof(std::int16_t);
    return RoundUp64(std::size_t(order) * sizeof(std::int16_t)) + 2 * RoundUp64(ring);
}

void NnFilterInit(NnFilter& filter, int order, int shift, std::uint8_t* storage) {
    const std::size_t ring = RoundUp64(std::size_t(kNnWindow + order + 1) * sizeof(std::int16_t));
    filter.order = order;
    filter.shift = shift;
    filter.weights = reinterpret_cast<std::int16_t*>(storage);
    storage += RoundUp64(std::size_t(order) * sizeof(std::int16_t));
    filter.input = reinterpret_cast<std::int16_t*>(storage);
    filter.delta = reinterpret_cast<std::int16_t*>(storage + ring);
    NnFilterReset(filter);
}

void NnFilterReset(NnFilter& filter) {
    const std::size_t history = std::size_t(filter.order + 1) * sizeof(std::int16_t);
    std::memset(filter.weights, 0, std::size_t(filter.order) * sizeof(std::int16_t));
    std::memset(filter.input, 0, history);
    std::memset(filter.delta, 0, history);
    filter.position = filter.order + 1;
    filter.average = 0;
    filter.lastInput = 0;
    filter.lastDirection = 0;
}

void NnFilterRun(NnFilter& filter, std::int32_t* values, int count) { kRun(filter, values, count); }

void NnFilterRunGeneric(NnFilter& f, std::int32_t* values, int count) {
    const int n = f.order;
    for (int i = 0; i < count; ++i) {
        std::int16_t* w = f.weights;
        const std::int16_t* d = f.delta + f.position - 1 - n;
        const std::int16_t* in = f.input + f.position - n;
        const int direction = f.lastDirection;
        std::uint32_t dot = 0;
        for (int k = 0; k < n; ++k) {
            w[k] = std::int16_t(w[k] + direction * d[k]);
            dot += std::uint32_t(std::int32_t(w[k]) * in[k]);
        }
        const std::int32_t x = values[i];
        const std::int32_t y = Residual(x, dot, f.shift);
        UpdateDeltas(f);
        Advance(f, x, y);
        values[i] = y;
    }
}

}  // namespace ape
