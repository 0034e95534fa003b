// An ordinary main for a fuzz target: every file named on the command line,
// and every file of every folder named there, is passed to the target once,
// in name order. Built with g++ under the sanitizers of the build, this
// replays the seed corpus and the crash fixtures as a test.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Corpus files are small; anything larger is a mistake in the folder.
constexpr std::size_t kLargestInput = std::size_t(1) << 22;

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kLargestInput)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !std::ferror(f) && bytes.size() <= kLargestInput;
    std::fclose(f);
    return ok;
}

void CollectInputs(const std::string& path, std::vector<std::string>& inputs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        inputs.push_back(path);  // reported as unreadable below
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        inputs.push_back(path);
        return;
    }
    for (const std::string& name : testsupport::FolderNames(path))
        if (name[0] != '.') inputs.push_back(path + "/" + name);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) CollectInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...: no input to replay\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (const std::string& path : inputs) {
        if (!ReadInput(path, bytes)) {
            std::fprintf(stderr, "%s: cannot be read as an input\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
