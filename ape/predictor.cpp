#include "ape/predictor.h"

namespace ape {
namespace {

inline std::int32_t Sign(std::int32_t v) { return (v > 0) - (v < 0); }

inline std::int32_t FirstStage(std::int32_t value, std::int32_t& last) {
    const std::int32_t out = value - ((last * 31) >> 5);
    last = value;
    return out;
}

inline std::int32_t Step(Predictor& p, std::int32_t aIn, std::int32_t bIn) {
    const std::int32_t a = FirstStage(aIn, p.lastA);
    const std::int32_t b = FirstStage(bIn, p.lastB);
    const std::int32_t hb[5] = {b, b - p.historyB[0], p.historyB[1], p.historyB[2], p.historyB[3]};
    const std::int32_t* ha = p.historyA;

    std::uint32_t predA = 0;
    for (int k = 0; k < 4; ++k) predA += std::uint32_t(ha[k]) * std::uint32_t(p.coeffA[k]);
    std::uint32_t predB = 0;
    for (int k = 0; k < 5; ++k) predB += std::uint32_t(hb[k]) * std::uint32_t(p.coeffB[k]);
    const std::uint32_t sum = predA + std::uint32_t(std::int32_t(predB) >> 1);
    const std::int32_t out = std::int32_t(std::uint32_t(a) - std::uint32_t(std::int32_t(sum) >> 10));

    const std::int32_t direction = Sign(out);
    if (direction != 0) {
        for (int k = 0; k < 4; ++k) p.coeffA[k] += direction * Sign(ha[k]);
        for (int k = 0; k < 5; ++k) p.coeffB[k] += direction * Sign(hb[k]);
    }

    p.historyA[3] = ha[2];
    p.historyA[2] = ha[1];
    p.historyA[1] = a - ha[0];
    p.historyA[0] = a;
    for (int k = 0; k < 4; ++k) p.historyB[k] = hb[k];
    return out;
}

}  // namespace

void PredictorReset(Predictor& p) {
    p = Predictor{};
    p.coeffA[0] = 360;
    p.coeffA[1] = 317;
    p.coeffA[2] = -109;
    p.coeffA[3] = 98;
}

void PredictorRun(Predictor& p, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                  int count) {
    if (b) {
        for (int i = 0; i < count; ++i) out[i] = Step(p, a[i], b[i]);
    } else {
        for (int i = 0; i < count; ++i) out[i] = Step(p, a[i], 0);
    }
}

}  // namespace ape
