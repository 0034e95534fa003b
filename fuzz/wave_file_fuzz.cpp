// The virtual drive's WAVE reader: the RIFF chunks of a file are walked to
// find its sample data. The input is the whole file, held in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "aspi/virtual/wave_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("wave", MFD_CLOEXEC);
    fuzz::Require(fd >= 0, "an in-memory file");
    fuzz::Require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size), "input written");
    std::uint64_t offset = 0, length = 0;
    std::string error;
    if (vdrive::FindWaveData(fd, offset, length, error)) {
        fuzz::Require(offset >= 12 + 8 + 16 + 8, "data after the RIFF header and a fmt chunk");
        fuzz::Require(offset <= size && length <= size - offset, "data within the file");
    } else {
        fuzz::Require(!error.empty(), "a refusal gives its reason");
    }
    return 0;
}
