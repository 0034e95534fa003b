// Pieces shared by the fuzz targets. Every target is a libFuzzer entry point
// (LLVMFuzzerTestOneInput); `make fuzz` links it with libFuzzer, the ordinary
// build links it with replay_main.cpp, which feeds it the seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace fuzz {

// One input carrying several drive replies: each part is a 2-byte
// little-endian length and that many bytes; a length that runs past the end
// of the input takes what is left. Parts past the end are empty.
class Parts {
public:
    Parts(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool Done() const { return left_ == 0; }

    std::span<const std::uint8_t> Next() {
        if (left_ < 2) {
            left_ = 0;
            return {};
        }
        std::size_t length = std::size_t(data_[0]) | std::size_t(data_[1]) << 8;
        data_ += 2;
        left_ -= 2;
        if (length > left_) length = left_;
        std::span<const std::uint8_t> part(data_, length);
        data_ += length;
        left_ -= length;
        return part;
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// A broken rule of the code under test: reported, then the process aborts so
// the fuzzer (or the replay under ctest) records the input as a crash.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz: broken rule: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// Two texts alike, or both absent. Texts are compared by their characters:
// a string literal of a header table need not be one object in every
// translation unit (clang keeps a copy per unit where g++ merges them).
inline bool SameText(const char* a, const char* b) {
    return a == nullptr || b == nullptr ? a == b : std::strcmp(a, b) == 0;
}

// The program's console output goes to /dev/null: the targets run it millions
// of times.
void SilenceStandardOutput();

// The lowest free descriptor number: a target that compares it before and
// after a call sees a descriptor the call left open.
int LowestFreeDescriptor();

}  // namespace fuzz
