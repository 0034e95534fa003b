#include "bench/image_files.h"

#include <cstdio>

bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes,
                 const std::vector<std::uint8_t>& filler) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<std::uint8_t> block = filler;
    if (block.empty()) {
        block.resize(1 << 22);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 131 + (i >> 12));
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    while (ok && bytes > 0) {
        const std::size_t n = bytes < block.size() ? std::size_t(bytes) : block.size();
        ok = std::fwrite(block.data(), 1, n, f) == n;
        bytes -= n;
    }
    return std::fclose(f) == 0 && ok;
}
