#include "bench/image_files.h"

#include <cstdio>
#include <cstring>

bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<std::uint8_t> block(1 << 22);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 131 + (i >> 12));
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    while (ok && bytes > 0) {
        const std::size_t n = bytes < block.size() ? std::size_t(bytes) : block.size();
        ok = std::fwrite(block.data(), 1, n, f) == n;
        bytes -= n;
    }
    return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> WaveHeader(std::uint32_t dataBytes) {
    std::vector<std::uint8_t> h(44);
    auto le = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(&h[0], "RIFF", 4);
    le(4, 36 + dataBytes, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 2, 2);
    le(24, 44100, 4);
    le(28, 176400, 4);
    le(32, 4, 2);
    le(34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    le(40, dataBytes, 4);
    return h;
}
