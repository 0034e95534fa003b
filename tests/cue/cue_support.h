// Discs described as plans for the cue sheet writers, and runs in a child
// process under a file-size limit (SIGXFSZ ignored, so the limit shows as a
// failed write).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/cd_text.h"
#include "disc/disc_info.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stdio_capture.h"

namespace cuetest {

// A track of a plan laid out with the standard gaps; firstSector is its
// INDEX 01 (the TOC's address).
struct PlanTrack {
    std::uint8_t modeCode;
    std::uint32_t firstSector;
    std::uint8_t session = 1;
    const char* fileName = nullptr;  // nullptr: the program's own name for "Game"
    std::uint32_t pregapInFile = 0;  // sound of its pregap kept at the start of its file
    std::uint32_t soundBefore = 0;   // sound of its pregap kept at the end of the previous track's file
};

// A DiscInfo with its plan (and CD-TEXT when attached), kept alive together.
class TestDisc {
public:
    explicit TestDisc(const std::vector<PlanTrack>& tracks, std::uint8_t sessionCount = 1,
                      const char* audioExtension = ".wav");
    CdTextAlbum& AttachCdText();
    const DiscInfo& info() const { return info_; }

private:
    std::vector<TrackEntry> plan_;
    std::unique_ptr<CdTextAlbum> album_;
    std::vector<CdTextTrack> texts_;
    DiscInfo info_{};
};

// What a test leaves at the name a writer is to create in the current folder:
// a link to a file in a folder elsewhere, a link to a name there that does not
// exist, or a second name of that file.
enum class InTheWay : std::uint8_t { Link, DanglingLink, HardLink };

class LeftInTheWay {
public:
    LeftInTheWay(InTheWay kind, const std::string& name);
    // The reason the system gives for refusing it.
    static const char* Reason(InTheWay kind);
    // The file elsewhere holds what it held, the missing name is still missing
    // and what was left at the name is still there as it was.
    bool NothingChanged() const;

private:
    testsupport::ScratchDir elsewhere_;
    InTheWay kind_;
    std::string name_;
};

struct ChildOutcome {
    int exitStatus = -1;  // 0: the writer answered true, 1: false; else 128 + signal
    std::string output;
};
// Runs write in a child process in the current folder with files limited to
// limitBytes; its standard output goes through a pipe (not limited).
ChildOutcome RunWithFileSizeLimit(std::uint64_t limitBytes, const std::function<bool()>& write);

}  // namespace cuetest
