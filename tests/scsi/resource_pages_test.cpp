// The pages of a carried file given back once it was used: the memory the
// process holds for it goes, and its bytes read the same afterwards. A table
// a test put in place (bytes on the heap, which would read back as zeros) is
// never touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace {

// Resident kilobytes of the mapping of this process that holds `address`,
// from /proc/self/smaps; -1 when it is not found.
long ResidentKilobytesAround(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        long kilobytes = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kilobytes) == 1) return kilobytes;
    }
    return -1;
}

std::vector<std::uint8_t> Copy(const EmbeddedResource& r) { return {r.data, r.data + r.size}; }

TEST(ResourcePages, TheProgramsOwnAreGivenBackAndReadTheSame) {
    ReplaceResourceTable({});
    // The virtual drive's layer: the largest file the program carries.
    const EmbeddedResource* layer = FindEmbeddedResource("#110", "BIN");
    ASSERT_NE(layer, nullptr);
    ASSERT_GT(layer->size, std::size_t(1) << 20);
    const std::vector<std::uint8_t> before = Copy(*layer);  // every page read in
    const long resident = ResidentKilobytesAround(layer->data + layer->size / 2);
    ASSERT_GT(resident, long(layer->size / 1024));
    ReleaseResourcePages(*layer);
    const long released = ResidentKilobytesAround(layer->data + layer->size / 2);
    // All but the two pages it may share with its neighbours.
    EXPECT_LE(released, resident - long(layer->size / 1024) + 8) << resident << " kB before";
    EXPECT_TRUE(Copy(*layer) == before);
}

TEST(ResourcePages, ATablePutInPlaceIsLeftAlone) {
    std::vector<std::uint8_t> bytes(std::size_t(1) << 20);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(1));
    const std::vector<std::uint8_t> before = bytes;
    const EmbeddedResource table[] = {{"#109", "BIN", bytes.data(), bytes.size()}};
    ReplaceResourceTable(table);
    const EmbeddedResource* replaced = FindEmbeddedResource("#109", "BIN");
    ASSERT_NE(replaced, nullptr);
    ReleaseResourcePages(*replaced);
    ReplaceResourceTable({});
    EXPECT_TRUE(bytes == before);
}

}  // namespace
