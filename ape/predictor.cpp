/*
 * Turns a block of a channel's values A, with B, into prediction residuals. PredictorRun copies
 * the Predictor into a local Registers with Load, calls Step once per value, and writes the state
 * back with Store, so Step only ever sees the local copy. Load rebuilds the sign arrays from the
 * histories, because Predictor keeps no signs. The coefficients change on every Step, so values
 * must be run in order, with the state carried from one block to the next.
 */
#include "ape/predictor.h"

namespace ape {
namespace {

inline std::int32_t Sign(std::int32_t v) { return (v > 0) - (v < 0); }

// The predictor's state in locals for the length of a run, so it lives in registers.
struct Registers {
    std::int32_t lastA, lastB;
    std::int32_t ha[4], hb[4];  // histories, see Predictor
    std::int32_t sa[4], sb[4];  // their signs
    std::int32_t ca[4], cb[5];
};

inline std::int32_t Step(Registers& r, std::int32_t aIn, std::int32_t bIn) {
    // lastA holds the raw input, not the filtered value: with lastA = 64, 64 * 31 >> 5 = 62 is
    // taken off.
    const std::int32_t a = aIn - ((r.lastA * 31) >> 5);
    const std::int32_t b = bIn - ((r.lastB * 31) >> 5);
    r.lastA = aIn;
    r.lastB = bIn;
    const std::int32_t b1 = b - r.hb[0];
    const std::int32_t sb0 = Sign(b), sb1 = Sign(b1);

    // Unsigned products make overflow wrap at 32 bits instead of being undefined.
    const std::uint32_t predA =
        std::uint32_t(r.ha[0]) * std::uint32_t(r.ca[0]) + std::uint32_t(r.ha[1]) * std::uint32_t(r.ca[1]) +
        std::uint32_t(r.ha[2]) * std::uint32_t(r.ca[2]) + std::uint32_t(r.ha[3]) * std::uint32_t(r.ca[3]);
    const std::uint32_t predB = std::uint32_t(b) * std::uint32_t(r.cb[0]) + std::uint32_t(b1) * std::uint32_t(r.cb[1]) +
                                std::uint32_t(r.hb[1]) * std::uint32_t(r.cb[2]) +
                                std::uint32_t(r.hb[2]) * std::uint32_t(r.cb[3]) +
                                std::uint32_t(r.hb[3]) * std::uint32_t(r.cb[4]);
    // B's prediction counts half, and the sum is shifted down by 10 before it is taken off a.
    const std::uint32_t sum = predA + std::uint32_t(std::int32_t(predB) >> 1);
    const std::int32_t out = std::int32_t(std::uint32_t(a) - std::uint32_t(std::int32_t(sum) >> 10));

    // A zero residual leaves every coefficient as it was; otherwise each moves by one, by the
    // signs of its input and of the residual.
    const std::int32_t direction = Sign(out);
    r.ca[0] += direction * r.sa[0];
    r.ca[1] += direction * r.sa[1];
    r.ca[2] += direction * r.sa[2];
    r.ca[3] += direction * r.sa[3];
    r.cb[0] += direction * sb0;
    r.cb[1] += direction * sb1;
    r.cb[2] += direction * r.sb[1];
    r.cb[3] += direction * r.sb[2];
    r.cb[4] += direction * r.sb[3];

    // a1 is taken before ha[0] is overwritten with the new a.
    const std::int32_t a1 = a - r.ha[0];
    r.ha[3] = r.ha[2];
    r.ha[2] = r.ha[1];
    r.ha[1] = a1;
    r.ha[0] = a;
    r.sa[3] = r.sa[2];
    r.sa[2] = r.sa[1];
    r.sa[1] = Sign(a1);
    r.sa[0] = Sign(a);
    r.hb[3] = r.hb[2];
    r.hb[2] = r.hb[1];
    r.hb[1] = b1;
    r.hb[0] = b;
    r.sb[3] = r.sb[2];
    r.sb[2] = r.sb[1];
    r.sb[1] = sb1;
    r.sb[0] = sb0;
    return out;
}

Registers Load(const Predictor& p) {
    Registers r;
    r.lastA = p.lastA;
    r.lastB = p.lastB;
    for (int k = 0; k < 4; ++k) {
        r.ha[k] = p.historyA[k];
        r.hb[k] = p.historyB[k];
        r.sa[k] = Sign(p.historyA[k]);
        r.sb[k] = Sign(p.historyB[k]);
        r.ca[k] = p.coeffA[k];
        r.cb[k] = p.coeffB[k];
    }
    r.cb[4] = p.coeffB[4];
    return r;
}

void Store(const Registers& r, Predictor& p) {
    p.lastA = r.lastA;
    p.lastB = r.lastB;
    for (int k = 0; k < 4; ++k) {
        p.historyA[k] = r.ha[k];
        p.historyB[k] = r.hb[k];
        p.coeffA[k] = r.ca[k];
        p.coeffB[k] = r.cb[k];
    }
    p.coeffB[4] = r.cb[4];
}

}  // namespace

void PredictorReset(Predictor& p) {
    // All fields become zero, so coeffB starts at zero.
    p = Predictor{};
    p.coeffA[0] = 360;
    p.coeffA[1] = 317;
    p.coeffA[2] = -109;
    p.coeffA[3] = 98;
}

void PredictorRun(Predictor& p, const std::int32_t* a, const std::int32_t* b, std::int32_t* out, int count) {
    Registers r = Load(p);
    // A null b runs the loop that feeds zero for every B.
    if (b) {
        for (int i = 0; i < count; ++i) out[i] = Step(r, a[i], b[i]);
    } else {
        for (int i = 0; i < count; ++i) out[i] = Step(r, a[i], 0);
    }
    Store(r, p);
}

}  // namespace ape
