#include "bench/image_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

BenchRun::BenchRun(int argc, char** argv)
    : scratch(argc > 1 ? argv[1] : ""),
      disc(scratch.File("disc")),
      rips(scratch.File("rips")),
      rounds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3) {
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(rips);
}
