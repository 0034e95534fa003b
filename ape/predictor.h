// The first two prediction stages of Monkey's Audio 3.95 and later, per
// channel: a fixed first-order filter (x - 31/32 of the previous x) on the
// channel's own value A and on a value B from the other channel, then an
// adaptive sign-sign predictor with four taps on the past of A and five on
// B including its current value. Arithmetic wraps at 32 bits as the codec's.
#pragma once

#include <cstdint>

namespace ape {

struct Predictor {
    std::int32_t lastA;        // first-stage memory of A
    std::int32_t lastB;        // first-stage memory of B
    std::int32_t historyA[4];  // a(t-1), a(t-1)-a(t-2), a(t-2)-a(t-3), a(t-3)-a(t-4)
    std::int32_t historyB[4];  // b(t-1), b(t-1)-b(t-2), b(t-2)-b(t-3), b(t-3)-b(t-4)
    std::int32_t coeffA[4];
    std::int32_t coeffB[5];
};

// The state at the start of a frame.
void PredictorReset(Predictor& p);

// Residuals of `count` values of A, with B from `b` (all zero when b is null).
void PredictorRun(Predictor& p, const std::int32_t* a, const std::int32_t* b, std::int32_t* out, int count);

}  // namespace ape
