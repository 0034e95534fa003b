// Test side of the virtual layer: loads the built libwnaspi32.so for a set of
// cue sheets, sends request blocks to it and waits for them as a caller does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "aspi/abi.h"
#include "tests/support/reply_fields.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace vtest {

struct Outcome {
    std::uint8_t status = 0;
    std::uint8_t haStat = 0;
    std::uint8_t targStat = 0;
    std::uint8_t sense[18] = {};
    std::uint8_t key() const { return sense[2] & 0x0F; }
    std::uint8_t asc() const { return sense[12]; }
    std::uint8_t ascq() const { return sense[13]; }
};

// Loads the layer with ORVEX_VIRTUAL_DISC set to `discs` (the env is read at
// the layer's first call); unloads it again on destruction and checks that
// it really went away, so the next load reads the env afresh.
class Layer {
public:
    explicit Layer(const std::string& discs);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::uint32_t SupportInfo();
    std::uint32_t Send(void* srb);

    // Executes a CDB on drive `index` (adapter index / 8, target index % 8)
    // and waits up to `waitMs` for a pending answer.
    Outcome Exec(std::initializer_list<std::uint8_t> cdb, std::uint8_t* buffer = nullptr, std::uint32_t length = 0,
                 int index = 0, std::uint8_t flags = aspi::SRB_DIR_IN | aspi::SRB_EVENT_NOTIFY, int waitMs = 5000);

    // The raw block interface, for tests of pending requests.
    void Fill(aspi::SRB_ExecSCSICmd& srb, std::initializer_list<std::uint8_t> cdb, std::uint8_t* buffer,
              std::uint32_t length, int index = 0);
    bool WaitEvent(int ms);  // true when the completion notice came
    std::uint8_t Abort(aspi::SRB_ExecSCSICmd& srb);

private:
    void* handle_ = nullptr;
    std::uint32_t (*support_)() = nullptr;
    std::uint32_t (*send_)(void*) = nullptr;
    int event_ = -1;
};

using testsupport::Be16;
using testsupport::Be32;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// Deterministic fixture contents.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed);
// A WAVE file around `pcm`, with a LIST chunk before its format when asked.
std::vector<std::uint8_t> WaveAround(const std::vector<std::uint8_t>& pcm, bool listChunk);

}  // namespace vtest
