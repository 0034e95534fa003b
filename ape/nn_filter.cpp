/*
 * Lays out and resets the NN filter's state and runs its loop in a portable form or through a
 * function pointer to one of the instruction-set forms. NnFilterInit carves the weights and two
 * history rings (inputs and deltas) out of caller storage and then resets them. NnFilterRun calls
 * whichever loop was picked at load time, which NnUsePath can replace. Like the vector forms, the
 * portable loop applies the previous step's weight update and delta bookkeeping at the start of
 * the next step, so filter state can pass between forms.
 */
#include "ape/nn_filter.h"

#include <atomic>
#include <cstring>

#include "ape/nn_filter_kernel.h"

namespace ape {
namespace {

// Rounds up to a multiple of 64, so each block of the storage starts 64-byte aligned: 34 gives 64
// and 64 stays 64.
constexpr std::size_t RoundUp64(std::size_t n) { return (n + 63) & ~std::size_t(63); }

// Output of one step from its input and the (wrapping 32-bit) dot product.
inline std::int32_t Residual(std::int32_t input, std::uint32_t dot, int shift) {
    // The dot product is taken as signed and the add is done in 64 bits so it cannot overflow.
    // With shift 11 and a dot of 3000, (3000 + 1024) >> 11 gives 1.
    const std::int64_t rounded = (std::int64_t(std::int32_t(dot)) + (std::int64_t(1) << (shift - 1))) >> shift;
    return std::int32_t(std::uint32_t(input) - std::uint32_t(rounded));
}

// The delta bookkeeping of the previous step, whose slot is position - 1.
inline void UpdateDeltas(NnFilter& f) {
    std::int16_t* d = f.delta + f.position;
    // Slot position - 1 gets the previous step's fresh delta; slots -2, -3 and -9 hold the deltas
    // now of ages 1, 2 and 8, which are halved.
    d[-1] = NewDelta(f.lastInput, f.average);
    d[-2] = std::int16_t(d[-2] >> 1);
    d[-3] = std::int16_t(d[-3] >> 1);
    d[-1 - kSettledAge] = std::int16_t(d[-1 - kSettledAge] >> 1);
}

// Stores the input of this step and moves on; the rings slide back when full.
inline void Advance(NnFilter& f, std::int32_t x, std::int32_t y) {
    f.input[f.position] = Saturate16(x);
    f.lastInput = x;
    f.lastDirection = DirectionOf(y);
    // When the ring is full, its last order + 1 entries move to the front. With order 16 that
    // happens at 529: slots 512..528 go to 0..16 and position becomes 17.
    if (++f.position == kNnWindow + f.order + 1) {
        const std::size_t keep = std::size_t(f.order + 1) * sizeof(std::int16_t);
        std::memmove(f.input, f.input + kNnWindow, keep);
        std::memmove(f.delta, f.delta + kNnWindow, keep);
        f.position = f.order + 1;
    }
}

// The reference: one tap at a time, no instruction set assumed.
void RunPortable(NnFilter& f, std::int32_t* values, int count) {
    const int n = f.order;
    for (int i = 0; i < count; ++i) {
        std::int16_t* w = f.weights;
        // The delta window sits one slot below the input window, because it adapts the weights
        // with the previous step's deltas.
        const std::int16_t* d = f.delta + f.position - 1 - n;
        const std::int16_t* in = f.input + f.position - n;
        const int direction = f.lastDirection;
        std::uint32_t dot = 0;
        for (int k = 0; k < n; ++k) {
            // lastDirection is 0 after a reset, so the first step does not change any weight.
            w[k] = std::int16_t(w[k] + direction * d[k]);
            // The sum is kept in unsigned 32 bits, so wrapping on overflow is well defined.
            dot += std::uint32_t(std::int32_t(w[k]) * in[k]);
        }
        const std::int32_t x = values[i];
        const std::int32_t y = Residual(x, dot, f.shift);
        UpdateDeltas(f);
        Advance(f, x, y);
        values[i] = y;
    }
}

using RunFn = void (*)(NnFilter&, std::int32_t*, int);

RunFn PathFunction(NnPath path) {
    switch (path) {
    case NnPath::kPortable: return RunPortable;
    case NnPath::kSse2: return NnFilterRunSse2;
    case NnPath::kSse41: return NnFilterRunSse41;
    case NnPath::kAvx2: return NnFilterRunAvx2;
    case NnPath::kAvx512: return NnFilterRunAvx512;
    }
    return RunPortable;
}

// May run while the library loads, before the compiler's own CPU probe has run.
bool ProcessorRuns(NnPath path) {
    __builtin_cpu_init();
    switch (path) {
    case NnPath::kPortable: return true;
    case NnPath::kSse2: return __builtin_cpu_supports("sse2");
    // The SSE4.1 loop also uses SSSE3 instructions.
    case NnPath::kSse41: return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case NnPath::kAvx2: return __builtin_cpu_supports("avx2");
    case NnPath::kAvx512:
        // AVX2 is required as well, because the AVX-512 entry runs the AVX2 loop for filters
        // shorter than 256 or whose order is not a multiple of 32.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw");
    }
    return false;
}

// kNnPaths runs from the slowest path to the fastest, so the last one the processor supports is
// kept.
NnPath FastestPath() {
    NnPath best = NnPath::kPortable;
    for (NnPath path : kNnPaths)
        if (ProcessorRuns(path)) best = path;
    return best;
}

std::atomic<NnPath> gPathInUse{FastestPath()};
// Both are defined in the same file, so gPathInUse is initialised before this line reads it.
std::atomic<RunFn> gRun{PathFunction(gPathInUse.load())};

}  // namespace

std::size_t NnFilterStorageBytes(int order) {
    const std::size_t ring = std::size_t(kNnWindow + order + 1) * sizeof(std::int16_t);
    // For order 16: the weights take 32 bytes, rounded to 64; each ring takes 1058 bytes, rounded
    // to 1088; the total is 2240.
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
    // Only the first order + 1 slots are cleared, since the loops read only slots below position.
    const std::size_t history = std::size_t(filter.order + 1) * sizeof(std::int16_t);
    std::memset(filter.weights, 0, std::size_t(filter.order) * sizeof(std::int16_t));
    std::memset(filter.input, 0, history);
    std::memset(filter.delta, 0, history);
    // Starting at order + 1 puts the first step's delta window at slot 0.
    filter.position = filter.order + 1;
    filter.average = 0;
    filter.lastInput = 0;
    filter.lastDirection = 0;
}

void NnFilterRun(NnFilter& filter, std::int32_t* values, int count) {
    // A relaxed load is enough here; it only has to see a whole pointer.
    gRun.load(std::memory_order_relaxed)(filter, values, count);
}

const char* NnPathName(NnPath path) {
    switch (path) {
    case NnPath::kPortable: return "portable";
    case NnPath::kSse2: return "sse2";
    case NnPath::kSse41: return "sse4.1";
    case NnPath::kAvx2: return "avx2";
    case NnPath::kAvx512: return "avx512bw";
    }
    return "?";
}

bool NnPathAvailable(NnPath path) { return ProcessorRuns(path); }

NnPath NnPathInUse() { return gPathInUse.load(std::memory_order_relaxed); }

bool NnUsePath(NnPath path) {
    if (!ProcessorRuns(path)) return false;
    gPathInUse.store(path, std::memory_order_relaxed);
    gRun.store(PathFunction(path), std::memory_order_relaxed);
    return true;
}

void NnFilterRunPath(NnPath path, NnFilter& filter, std::int32_t* values, int count) {
    // The path is not checked here; an unsupported path would run instructions the processor
    // lacks.
    PathFunction(path)(filter, values, count);
}

}  // namespace ape
