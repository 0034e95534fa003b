// Residual coding through the range coder, read back by a decoder written
// from the way FFmpeg's decoder reads version 3990 frames: its one-bit-offset
// window, the fixed overflow model with its escape, the pivot split.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ape/range_coder.h"

namespace apetest {
namespace {

// Reads residuals back one at a time through Value. Frequency or Shift picks a symbol and caches
// `help`, and the Update that follows must use that same `help`.
struct Decoder {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint32_t low, range, buffer, help;
    // Starts where Encode's running sum starts; both sides apply the same update after every
    // value, so one wrong value corrupts everything after it.
    std::uint32_t ksum = ape::kInitialKsum;
    // Set when a byte past the end is asked for; Byte then returns 0 so decoding can finish and
    // the test can report it.
    bool overrun = false;

    Decoder(const std::uint8_t* data, size_t size) : p(data), end(data + size) {
        // The test below checks that the encoder writes this byte as zero.
        ++p;  // the first byte carries nothing
        buffer = Byte();
        // The window runs one bit behind the bytes, so low begins with the first real byte's top
        // seven bits in a range of 2^7.
        low = buffer >> 1;
        range = 1u << 7;
    }
    std::uint32_t Byte() {
        if (p == end) {
            overrun = true;
            return 0;
        }
        return *p++;
    }
    void Normalize() {
        // Keeps range above 2^23 so the divisions below keep precision. Each pass shifts in one
        // byte, and low gains the previous byte's last bit and the new byte's top seven.
        while (range <= (1u << 23)) {
            buffer = (buffer << 8) | Byte();
            low = (low << 8) | ((buffer >> 1) & 0xFF);
            range <<= 8;
        }
    }
    std::uint32_t Frequency(std::uint32_t total) {
        Normalize();
        help = range / total;
        return low / help;
    }
    std::uint32_t Shift(unsigned bits) {
        Normalize();
        help = range >> bits;
        return low / help;
    }
    // Narrows to the chosen symbol: low drops by its start and range becomes its width, both in
    // units of `help`.
    void Update(std::uint32_t width, std::uint32_t cumulative) {
        low -= help * cumulative;
        range = help * width;
    }
    // A raw 16-bit value, decoded as a width-1 symbol out of 65536.
    std::uint32_t Bits16() {
        const std::uint32_t v = Shift(16);
        Update(1, v);
        return v;
    }
    std::int32_t Value() {
        std::uint32_t pivot = ksum >> 5;
        if (pivot == 0) pivot = 1;
        const std::uint32_t cf = Shift(16);
        std::uint32_t overflow;
        // Above 65492 every slot has width 1, and overflow is cf - 65472. For example, cf 65535
        // gives 63, the escape.
        if (cf > 65492) {
            overflow = cf - 65535 + 63;
            Update(1, cf);
        } else {
            overflow = 0;
            while (ape::kOverflowModel.cumulative[overflow + 1] <= cf) ++overflow;
            Update(ape::kOverflowModel.width[overflow], ape::kOverflowModel.cumulative[overflow]);
        }
        // Escape: the real overflow follows as two raw 16-bit halves, high half first.
        if (overflow == 63) {
            overflow = Bits16() << 16;
            overflow |= Bits16();
        }
        std::uint32_t base;
        if (pivot < 0x10000) {
            base = Frequency(pivot);
            Update(1, base);
        } else {
            // A pivot of 2^16 or more is split. `high` is the pivot shifted right until it fits 16
            // bits, coded in high + 1 slots, then the low `bits` bits come as a uniform symbol.
            // For pivot 0x30000, bits is 2 and high is 0xC000, so base = hi * 4 + lo.
            std::uint32_t high = pivot;
            unsigned bits = 0;
            while (high & ~0xFFFFu) {
                high >>= 1;
                ++bits;
            }
            const std::uint32_t hi = Frequency(high + 1);
            Update(1, hi);
            const std::uint32_t lo = Frequency(1u << bits);
            Update(1, lo);
            base = (hi << bits) + lo;
        }
        const std::uint32_t x = base + overflow * pivot;
        // The sum gains half of x, rounded up, and loses about 1/32 of itself, so pivot = ksum >>
        // 5 follows recent magnitudes.
        ksum += (x + 1) / 2 - ((ksum + 16) >> 5);
        // Odd x is positive and even x is negative or zero: x = 1 gives 1, 2 gives -1, 0 gives 0.
        return (x & 1) ? std::int32_t((x >> 1) + 1) : -std::int32_t(x >> 1);
    }
};

std::vector<std::uint8_t> Encode(const std::vector<std::int32_t>& values) {
    // 24 bytes per value plus 4096 of headroom; the buffer is trimmed to the cursor afterwards.
    std::vector<std::uint8_t> buffer(values.size() * 24 + 4096);
    ape::Md5 md5;
    ape::Md5Init(md5);
    ape::OutputStream out;
    ape::StreamAttach(out, -1, buffer.data(), buffer.size(), &md5);
    ape::RangeCoder rc;
    ape::RangeCoderStart(rc, &out);
    std::uint32_t ksum = ape::kInitialKsum;
    for (std::int32_t v : values) ape::EncodeResidual(rc, ksum, v);
    ape::RangeCoderFinish(rc);
    buffer.resize(size_t(out.cursor - buffer.data()));
    return buffer;
}

std::vector<std::int32_t> Decode(const std::vector<std::uint8_t>& bytes, size_t count, bool& overrun) {
    Decoder decoder(bytes.data(), bytes.size());
    std::vector<std::int32_t> values(count);
    for (std::int32_t& v : values) v = decoder.Value();
    overrun = decoder.overrun;
    return values;
}

struct Sequence {
    const char* name;
    std::vector<std::int32_t> values;
};

std::vector<Sequence> Sequences() {
    std::vector<Sequence> all;
    std::uint32_t state = 1;
    // A fixed-seed linear congruential generator, so every run builds the same sequences.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    std::vector<std::int32_t> small, large, huge, escapes, mixed;
    for (int i = 0; i < 20000; ++i) small.push_back(std::int32_t(next() >> 20) - 2048);
    // Magnitudes near 2^20 drive the running sum so high that the pivot passes 65536.
    for (int i = 0; i < 20000; ++i) large.push_back(std::int32_t(next() >> 11) - (1 << 20));
    // Alternating signs near ±2^30, the largest magnitudes in the set.
    for (int i = 0; i < 2000; ++i) huge.push_back(i % 2 ? (1 << 30) - 1 - i : -(1 << 30) + i);
    // After zeros the pivot is 1, so a jump far past 63 takes the escape.
    for (int i = 0; i < 5000; ++i) escapes.push_back(i % 500 == 499 ? 70000 : (i % 250 == 0 ? -5000 : 0));
    for (int i = 0; i < 30000; ++i)
        mixed.push_back(i < 10000   ? std::int32_t(next() >> 24) - 128
                        : i < 20000 ? 0
                                    : std::int32_t(next() >> 14) - (1 << 17));
    all.push_back({"small", small});
    all.push_back({"large", large});
    all.push_back({"near_2^30", huge});
    all.push_back({"escapes", escapes});
    all.push_back({"mixed", mixed});
    all.push_back({"single_zero", {0}});
    all.push_back({"single_extreme", {-(1 << 30)}});
    return all;
}

TEST(RangeCoder, ResidualsReadBackExactly) {
    for (const Sequence& s : Sequences()) {
        const std::vector<std::uint8_t> bytes = Encode(s.values);
        // Even an empty frame is five bytes.
        ASSERT_GE(bytes.size(), 5u) << s.name;
        EXPECT_EQ(bytes[0], 0) << s.name;
        bool overrun = false;
        EXPECT_EQ(Decode(bytes, s.values.size(), overrun), s.values) << s.name;
        // The decoder must never need bytes beyond what the encoder wrote.
        EXPECT_FALSE(overrun) << s.name << ": the decoder needed bytes past the frame";
    }
}

TEST(RangeCoder, LargeMagnitudesReachTheSplitPivot) {
    const std::vector<Sequence> sequences = Sequences();
    std::uint32_t ksum = ape::kInitialKsum, highest = 0;
    // sequences[1] is "large", by its place in Sequences.
    for (std::int32_t v : sequences[1].values) {
        // Inverse of the decoder's sign mapping: positive v becomes 2v - 1 and negative v becomes
        // -2v, negated in 64 bits.
        const std::uint32_t u = v > 0 ? 2 * std::uint32_t(v) - 1 : 2 * std::uint32_t(-std::int64_t(v));
        ksum += (u + 1) / 2 - ((ksum + 16) >> 5);
        highest = std::max(highest, ksum >> 5);
    }
    EXPECT_GE(highest, 0x10000u);  // so the sequence above really covers that path
}

TEST(RangeCoder, EmptyFrameIsTheFiveByteTerminator) {
    const std::vector<std::uint8_t> bytes = Encode({});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace apetest
