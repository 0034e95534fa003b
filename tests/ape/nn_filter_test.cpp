// The NN filter's fused, vectorised loop against a plain reference that does
// each step in the codec's own order: dot product, output, weight update,
// delta update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ape/nn_filter.h"
#include "tests/ape/ape_test_support.h"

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
            weights[size_t(k)] = std::int16_t(y > 0 ? weights[size_t(k)] - d : y < 0 ? weights[size_t(k)] + d : weights[size_t(k)]);
        }
        const std::int64_t magnitude = std::llabs(std::int64_t(x));
        const std::int16_t step = magnitude > average * 3 ? 32 : magnitude > (average * 4) / 3 ? 16 : magnitude > 0 ? 8 : 0;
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
// 16 bits (saturation), runs of zeros, single spikes.
std::vector<std::int32_t> FilterInput(size_t count) {
    std::vector<std::int32_t> values(count);
    std::uint32_t state = 2024;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::int32_t noise = std::int32_t(state >> 16) - 32768;
        phase += 0.01 + double(i % 5000) * 1e-5;
        switch ((i / 3000) % 4) {
        case 0: values[i] = std::int32_t(20000 * __builtin_sin(phase)) + noise / 64; break;
        case 1: values[i] = noise * 3; break;
        case 2: values[i] = (i % 700 == 0) ? 90000 : 0; break;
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

TEST(NnFilter, FastAndPortableLoopsMatchThePlainOrderAtEveryShape) {
    const struct {
        int order;
        int shift;
    } shapes[] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}};
    const std::vector<std::int32_t> input = FilterInput(12000);
    for (const auto& shape : shapes) {
        ReferenceFilter reference(shape.order, shape.shift);
        std::vector<std::int32_t> expected(input.size());
        for (size_t i = 0; i < input.size(); ++i) expected[i] = reference.Step(input[i]);

        FilterStorage fastStorage(shape.order), portableStorage(shape.order);
        ape::NnFilter fast, portable;
        ape::NnFilterInit(fast, shape.order, shape.shift, fastStorage.bytes);
        ape::NnFilterInit(portable, shape.order, shape.shift, portableStorage.bytes);
        std::vector<std::int32_t> fastOut = input, portableOut = input;
        // Uneven pieces, so state carries across calls and across the rings' wrap.
        for (size_t at = 0, piece = 1; at < input.size(); at += piece, piece = piece * 3 % 1031 + 1) {
            const int count = int(input.size() - at < piece ? input.size() - at : piece);
            ape::NnFilterRun(fast, fastOut.data() + at, count);
            ape::NnFilterRunGeneric(portable, portableOut.data() + at, count);
        }
        EXPECT_EQ(fastOut, expected) << "order " << shape.order;
        EXPECT_EQ(portableOut, expected) << "order " << shape.order;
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

}  // namespace
}  // namespace apetest
