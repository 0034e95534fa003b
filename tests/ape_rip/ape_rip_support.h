// What the APE rip tests share: discs in scratch folders whose runs keep the
// library in a private folder of their own, the runs themselves (the built
// program, or the test build that carries another "#109"), FFmpeg as the
// independent decoder, and the fields of an APE file's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/virtual_rip.h"

namespace aperip {

using Bytes = std::vector<std::uint8_t>;

// A disc in a scratch folder, a folder for the rips and one for the private
// folder (XDG_CACHE_HOME) of every run on it.
struct RipFixture {
    vrip::ScratchDir dir;
    vrip::VirtualDisc disc;
    std::string error;  // empty when the disc was written
    std::string ripDir;
    std::string cache;
    explicit RipFixture(const vrip::DiscSpec& spec);
    // The demo disc, as make-demo-disc writes it.
    RipFixture();
    std::string Image(const std::string& base, const std::string& name) const {
        return ripDir + "/" + base + "/" + name;
    }
    std::string LibraryPath() const { return cache + "/orvex/libMACDll.so"; }
};

struct RipCall {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // more than XDG_CACHE_HOME
    std::string program = ORVEX_BIN;       // or APE_RIP_CARRYING, the test build
    std::string workDir;                   // empty: the fixture's ripDir
};

ProgramRun Rip(const RipFixture& f, const RipCall& call);
inline ProgramRun Rip(const RipFixture& f, const std::vector<std::string>& arguments) {
    RipCall call;
    call.arguments = arguments;
    return Rip(f, call);
}

// FFmpeg's decoding of an APE file to 16-bit little-endian PCM, with CRC
// errors fatal. False when FFmpeg fails; its messages are in log.
bool Decode(const std::string& apePath, Bytes& pcm, std::string& log);

// Fields of an APE file: its descriptor, then its header.
struct ApeFields {
    bool valid = false;  // "MAC ", long enough for both records
    std::uint16_t version = 0;
    std::uint32_t headerDataBytes = 0;  // a stored WAV header
    std::uint32_t seekTableBytes = 0;
    std::uint16_t compressionLevel = 0;
    std::uint16_t formatFlags = 0;
    std::uint32_t blocksPerFrame = 0;
    std::uint32_t totalFrames = 0;
};
ApeFields ReadApeFields(const Bytes& file);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Entries(const std::string& folder);
// A report line as composed, before the 80-column re-flow broke it at blanks.
std::string Unflowed(const std::string& text);
// The output from the first `from` on; empty when it is not there.
std::string From(const std::string& text, const std::string& from);

}  // namespace aperip
