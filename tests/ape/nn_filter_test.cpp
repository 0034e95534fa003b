// The NN filter's loops (portable and one per instruction set) against a
// plain reference that does each step in the codec's own order: dot product,
// output, weight update, delta update. Then whole files written with each
// loop the processor runs, which must be identical byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "ape/file_writer.h"
#include "ape/nn_filter.h"
#include "tests/ape/ape_test_support.h"

namespace ape {
// Test names and messages show the path's name.
void PrintTo(NnPath path, std::ostream* os) { *os << NnPathName(path); }
}  // namespace ape

namespace apetest {
namespace {

struct ReferenceFilter {
    int order;
    int shift;
    std::vector<std::int16_t> weights;
    std::vector<std::int16_t> input;  // whole history, `order` zeros first
    std::vector<std::int16_t> delta;
    std::int64_t average = 0;

    ReferenceFilter(int n, int s) : order(n), shift(s), weights(size_t(n)), input(size_t(n)), delta(size_t(n)) {}

    std::int32_t Step(std::int32_t x) {
        const size_t t = input.size();
        std::uint32_t dot = 0;
        for (int k = 0; k < order; ++k) dot += std::uint32_t(weights[size_t(k)] * input[t - size_t(order) + size_t(k)]);
        const std::int64_t prediction = (std::int64_t(std::int32_t(dot)) + (std::int64_t(1) << (shift - 1))) >> shift;
        const std::int32_t y = std::int32_t(std::uint32_t(x) - std::uint32_t(prediction));
        for (int k = 0; k < order; ++k) {
            const std::int16_t d = delta[t - size_t(order) + size_t(k)];
            weights[size_t(k)] = std::int16_t(y > 0   ? weights[size_t(k)] - d
                                              : y < 0 ? weights[size_t(k)] + d
                                                      : weights[size_t(k)]);
        }
        const std::int64_t magnitude = std::llabs(std::int64_t(x));
        const std::int16_t step = magnitude > average * 3         ? 32
                                  : magnitude > (average * 4) / 3 ? 16
                                  : magnitude > 0                 ? 8
                                                                  : 0;
        delta.push_back(x < 0 ? step : std::int16_t(-step));
        average += (magnitude - average) / 16;
        delta[t - 1] = std::int16_t(delta[t - 1] >> 1);
        delta[t - 2] = std::int16_t(delta[t - 2] >> 1);
        delta[t - 8] = std::int16_t(delta[t - 8] >> 1);
        input.push_back(std::int16_t(x > 32767 ? 32767 : x < -32768 ? -32768 : x));
        return y;
    }
};

// Inputs with the features that matter: music-like swings, loud noise beyond
// 16 bits (saturation), runs of zeros, single spikes, and values at the ends
// of the 32-bit range, where outputs wrap and the dot product is huge.
std::vector<std::int32_t> FilterInput(size_t count) {
    std::vector<std::int32_t> values(count);
    std::uint32_t state = 2024;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::int32_t noise = std::int32_t(state >> 16) - 32768;
        phase += 0.01 + double(i % 5000) * 1e-5;
        switch ((i / 3000) % 5) {
        case 0: values[i] = std::int32_t(20000 * __builtin_sin(phase)) + noise / 64; break;
        case 1: values[i] = noise * 3; break;
        case 2: values[i] = (i % 700 == 0) ? 90000 : 0; break;
        case 3: values[i] = (state >> 13) % 3 == 0 ? INT32_MIN : (state >> 13) % 3 == 1 ? INT32_MAX : noise; break;
        default: values[i] = noise / 8; break;
        }
    }
    return values;
}

struct FilterStorage {
    std::uint8_t* bytes;
    explicit FilterStorage(int order)
        : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(64, ape::NnFilterStorageBytes(order)))) {}
    ~FilterStorage() { std::free(bytes); }
};

// The level shapes, and shapes no level uses (the general loops; 48 is not a whole AVX-512 register).
const ape::NnShape kShapes[] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}, {48, 12}, {96, 2}};

// Runs `input` through one filter in uneven pieces, so state carries across
// calls and across the rings' wrap; `pathOf(call)` picks each call's path.
template <class PathOf>
std::vector<std::int32_t> Filtered(const ape::NnShape& shape, const std::vector<std::int32_t>& input, PathOf pathOf) {
    FilterStorage storage(shape.order);
    ape::NnFilter filter;
    ape::NnFilterInit(filter, shape.order, shape.shift, storage.bytes);
    std::vector<std::int32_t> out = input;
    int call = 0;
    for (size_t at = 0, piece = 1; at < input.size(); at += piece, piece = piece * 3 % 1031 + 1) {
        const int count = int(input.size() - at < piece ? input.size() - at : piece);
        ape::NnFilterRunPath(pathOf(call++), filter, out.data() + at, count);
    }
    return out;
}

std::vector<std::int32_t> ReferenceOutput(const ape::NnShape& shape, const std::vector<std::int32_t>& input) {
    ReferenceFilter reference(shape.order, shape.shift);
    std::vector<std::int32_t> expected(input.size());
    for (size_t i = 0; i < input.size(); ++i) expected[i] = reference.Step(input[i]);
    return expected;
}

class NnFilterPath : public ::testing::TestWithParam<ape::NnPath> {};

TEST_P(NnFilterPath, MatchesThePlainOrderAtEveryShape) {
    const ape::NnPath path = GetParam();
    if (!ape::NnPathAvailable(path)) GTEST_SKIP() << ape::NnPathName(path) << " does not run on this processor";
    const std::vector<std::int32_t> input = FilterInput(15000);
    for (const ape::NnShape& shape : kShapes) {
        EXPECT_EQ(Filtered(shape, input, [&](int) { return path; }), ReferenceOutput(shape, input))
            << ape::NnPathName(path) << ", order " << shape.order << ", shift " << shape.shift;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, NnFilterPath, ::testing::ValuesIn(ape::kNnPaths),
                         [](const ::testing::TestParamInfo<ape::NnPath>& info) {
                             std::string name = ape::NnPathName(info.param);
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// A filter's state is the same whatever loop left it: handing it from one
// path to the next on every call changes nothing.
TEST(NnFilter, StatePassesBetweenPaths) {
    std::vector<ape::NnPath> available;
    for (ape::NnPath path : ape::kNnPaths)
        if (ape::NnPathAvailable(path)) available.push_back(path);
    ASSERT_GE(available.size(), 2u) << "x86-64 always has the portable and the SSE2 loops";
    const std::vector<std::int32_t> input = FilterInput(15000);
    for (const ape::NnShape& shape : kShapes) {
        EXPECT_EQ(Filtered(shape, input, [&](int call) { return available[size_t(call) % available.size()]; }),
                  ReferenceOutput(shape, input))
            << "order " << shape.order;
    }
}

// Dot products and outputs at the ends of the 32-bit range, set up directly
// in a fresh filter of order 16 (no update is due at its first step): the
// rounding must not overflow, a wrapped sum rounds as the wrapped value, and
// an output that wraps to -2^31 counts as negative. Every path then goes on
// from there as the portable one does.
TEST(NnFilter, DotProductsAndOutputsAtTheEndsOfTheRange) {
    struct Lag {
        std::int16_t weight;
        std::int16_t input;
    };
    struct Case {
        const char* name;
        Lag lags[4];  // lags 1 to 4
        int shift;
        std::int32_t input;
        std::int32_t firstOutput;
    };
    constexpr std::int16_t kMax = 32767;
    const Case cases[] = {
        // 2^31 - 2, one short of the largest sum: the rounding add would overflow 32 bits.
        {"just_below_2^31", {{kMax, kMax}, {kMax, kMax}, {4, kMax}, {0, 0}}, 15, 0, -65536},
        // 2^31 - 1 at shift 2: (2^31 + 1) / 4 rounds down to 2^29.
        {"largest_sum", {{kMax, kMax}, {kMax, kMax}, {4, kMax}, {1, 1}}, 2, 0, -536870912},
        // 2^31 + 65532 wraps to -2147418116.
        {"wrapped_sum", {{kMax, kMax}, {kMax, kMax}, {6, kMax}, {0, 0}}, 11, 0, 1048544},
        {"negative_sum", {{-kMax, kMax}, {-kMax, kMax}, {0, 0}, {0, 0}}, 11, 5, 1048517},
        // 2^31 - 1 less a prediction of -1 wraps to -2^31.
        {"output_wraps", {{-1, kMax}, {0, 0}, {0, 0}, {0, 0}}, 15, INT32_MAX, INT32_MIN},
        {"most_negative_output", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 11, INT32_MIN, INT32_MIN},
    };
    const std::vector<std::int32_t> more = FilterInput(4000);
    for (const Case& c : cases) {
        std::vector<std::int32_t> expected;
        for (ape::NnPath path : ape::kNnPaths) {
            if (!ape::NnPathAvailable(path)) continue;
            FilterStorage storage(16);
            ape::NnFilter filter;
            ape::NnFilterInit(filter, 16, c.shift, storage.bytes);
            for (int lag = 1; lag <= 4; ++lag) {
                filter.weights[16 - lag] = c.lags[lag - 1].weight;
                filter.input[filter.position - lag] = c.lags[lag - 1].input;
            }
            std::vector<std::int32_t> out(1, c.input);
            out.insert(out.end(), more.begin(), more.end());
            ape::NnFilterRunPath(path, filter, out.data(), 1);
            ape::NnFilterRunPath(path, filter, out.data() + 1, int(more.size()));
            EXPECT_EQ(out[0], c.firstOutput) << c.name << ", " << ape::NnPathName(path);
            if (expected.empty()) expected = out;
            EXPECT_EQ(out, expected) << c.name << ", " << ape::NnPathName(path);
        }
    }
}

TEST(NnFilter, ResetForgetsEverything) {
    const std::vector<std::int32_t> input = FilterInput(3000);
    FilterStorage storage(256);
    ape::NnFilter filter;
    ape::NnFilterInit(filter, 256, 13, storage.bytes);
    std::vector<std::int32_t> first = input, second = input;
    ape::NnFilterRun(filter, first.data(), int(first.size()));
    ape::NnFilterReset(filter);
    ape::NnFilterRun(filter, second.data(), int(second.size()));
    EXPECT_EQ(first, second);
}

// The loop chosen at load is the fastest one the processor runs, and a path it
// cannot run is never taken. Under an emulated processor the test is told
// which path that must be (APE_TEST_EXPECTED_PATH).
TEST(NnFilter, ChoosesTheFastestAvailablePath) {
    ape::NnPath fastest = ape::NnPath::kPortable;
    for (ape::NnPath path : ape::kNnPaths)
        if (ape::NnPathAvailable(path)) fastest = path;
    EXPECT_EQ(ape::NnPathInUse(), fastest);
    if (const char* expected = std::getenv("APE_TEST_EXPECTED_PATH")) {
        EXPECT_STREQ(ape::NnPathName(ape::NnPathInUse()), expected);
    }
    EXPECT_TRUE(ape::NnPathAvailable(ape::NnPath::kPortable));
    EXPECT_TRUE(ape::NnPathAvailable(ape::NnPath::kSse2));
    for (ape::NnPath path : ape::kNnPaths) {
        EXPECT_EQ(ape::NnUsePath(path), ape::NnPathAvailable(path)) << ape::NnPathName(path);
        EXPECT_EQ(ape::NnPathInUse(), ape::NnPathAvailable(path) ? path : ape::NnPath::kPortable)
            << ape::NnPathName(path);
        ape::NnUsePath(ape::NnPath::kPortable);
    }
    ape::NnUsePath(fastest);
    std::printf("NN filter paths on this processor:");
    for (ape::NnPath path : ape::kNnPaths)
        if (ape::NnPathAvailable(path)) std::printf(" %s", ape::NnPathName(path));
    std::printf("\n");
}

// A whole file through the writer, with the NN loop of `path`.
Bytes WrittenWith(ape::NnPath path, const Bytes& pcm, int level, const ScratchDir& dir) {
    const ape::NnPath before = ape::NnPathInUse();
    ape::NnUsePath(path);
    Bytes file;
    const std::string name = dir.File("out.ape");
    ape::ApeWriter* writer = ape::WriterCreate();
    int rc = writer ? ape::WriterStart(*writer, name.c_str(), &kCdFormat, int(pcm.size()), level, nullptr,
                                       mac::CREATE_WAV_HEADER_ON_DECOMPRESSION)
                    : -1;
    for (size_t at = 0; rc == 0 && at < pcm.size(); at += kChunkBytes)
        rc = ape::WriterAddData(*writer, pcm.data() + at,
                                int(pcm.size() - at < kChunkBytes ? pcm.size() - at : kChunkBytes));
    if (rc == 0) rc = ape::WriterFinish(*writer, nullptr, 0, 0);
    ape::WriterDestroy(writer);
    ape::NnUsePath(before);
    EXPECT_EQ(rc, 0) << ape::NnPathName(path) << ", level " << level;
    EXPECT_TRUE(ReadFile(name, file));
    return file;
}

TEST(NnFilter, EveryPathWritesTheSameFiles) {
    Pcm pcm = Music(60000);
    ASSERT_FALSE(pcm.empty());
    for (const Pcm& part : {ExtremeNoise(15000, 99), Silence(3000), WhiteNoise(12000, 7), SineSweep(10000)})
        pcm.insert(pcm.end(), part.begin(), part.end());
    const Bytes bytes = PcmBytes(pcm);
    ScratchDir dir;
    for (int level = 1000; level <= 5000; level += 1000) {
        const Bytes expected = WrittenWith(ape::NnPath::kPortable, bytes, level, dir);
        ASSERT_GT(expected.size(), 76u);
        for (ape::NnPath path : ape::kNnPaths) {
            if (path == ape::NnPath::kPortable || !ape::NnPathAvailable(path)) continue;
            EXPECT_TRUE(WrittenWith(path, bytes, level, dir) == expected)
                << ape::NnPathName(path) << " differs from the portable loop at level " << level;
        }
    }
}

}  // namespace
}  // namespace apetest
