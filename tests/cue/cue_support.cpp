/*
 * Builds disc plans for the cue sheet tests, places a link or a second name at a sheet's name and
 * checks it afterwards, and runs a writer in a forked child under a file-size limit. TestDisc owns
 * the plan, the album and the per-track texts, and info_ points into them, so a DiscInfo is valid
 * only while its TestDisc lives. The child's standard output comes back through a pipe, together
 * with its exit status.
 */
#include "tests/cue/cue_support.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "output/naming.h"

namespace cuetest {

TestDisc::TestDisc(const std::vector<PlanTrack>& tracks, std::uint8_t sessionCount, const char* audioExtension)
    : plan_(tracks.size()) {
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        TrackEntry& e = plan_[k];
        // Zeroing each entry leaves every field not set below at 0, including the file name until
        // it is filled.
        std::memset(&e, 0, sizeof e);
        e.trackNumber = static_cast<std::uint8_t>(k + 1);
        e.sessionNumber = tracks[k].session;
        e.modeCode = tracks[k].modeCode;
        e.firstSector = tracks[k].firstSector;
        // As the plan lays a track out with the standard gaps: up to the next
        // track, less the gap before a change of kind within a session; the
        // last one 1,000 sectors long.
        std::uint32_t end = e.firstSector + 1000;
        if (k + 1 < tracks.size()) {
            end = tracks[k + 1].firstSector;
            const bool audio = e.modeCode == kModeAudio;
            // Audio at 0 followed by Mode 1 at 3590 gives an end of 3590 - 225 = 3365. Mode 1 at
            // 3590 followed by audio at 17842 gives an end of 17842 - 150 = 17692. Across a
            // session change the track runs up to the next one.
            if (audio != (tracks[k + 1].modeCode == kModeAudio) && tracks[k + 1].session == tracks[k].session)
                end -= audio ? 225 : 150;
        }
        e.sectorCount = end - e.firstSector;
        e.lastSector = end - 1;
        e.pregapInFile = tracks[k].pregapInFile;
        if (e.pregapInFile != 0) {
            // Moves the start back into the gap. For example, 100 kept sectors before 17842 give a
            // start of 17742 and a count that is 100 sectors larger.
            e.firstSector -= e.pregapInFile;
            e.sectorCount += e.pregapInFile;
        }
        // The sound kept at the end of the previous file only lengthens the previous track's
        // count; its last sector stays as computed.
        if (k > 0 && tracks[k].soundBefore != 0) plan_[k - 1].sectorCount += tracks[k].soundBefore;
        if (tracks[k].fileName != nullptr) {
            std::snprintf(e.fileName, sizeof e.fileName, "%s", tracks[k].fileName);
        } else {
            const TrackNaming naming{NameFlavour::Standard, "Game", audioExtension};
            FormatTrackFileName(e.fileName, naming, e.trackNumber, e.modeCode == kModeAudio, nullptr);
        }
    }
    info_.firstTrack = 1;
    info_.lastTrack = static_cast<std::uint8_t>(tracks.size());
    info_.trackCount = static_cast<std::uint8_t>(tracks.size());
    info_.sessionCount = sessionCount;
    // plan_ is never resized after this point, so the pointer stays valid for the TestDisc's life.
    info_.plan = plan_.data();
}

CdTextAlbum& TestDisc::AttachCdText() {
    // Replaces any earlier album and gives each track a zeroed text; the tracks pointer refers to
    // texts_.
    album_ = std::make_unique<CdTextAlbum>();
    std::memset(album_.get(), 0, sizeof(CdTextAlbum));
    texts_.assign(plan_.size(), CdTextTrack{});
    album_->tracks = texts_.data();
    info_.cdText = album_.get();
    return *album_;
}

namespace {
const char kElsewhereText[] = "Kept elsewhere.\n";
}

LeftInTheWay::LeftInTheWay(InTheWay kind, const std::string& name) : kind_(kind), name_(name) {
    elsewhere_.Write("kept.txt", std::string(kElsewhereText));
    int placed = -1;
    switch (kind) {
    // The link points to an existing file in the other folder. The dangling link below points to a
    // name there that is never created.
    case InTheWay::Link: placed = symlink(elsewhere_.File("kept.txt").c_str(), name.c_str()); break;
    case InTheWay::DanglingLink: placed = symlink(elsewhere_.File("new.txt").c_str(), name.c_str()); break;
    case InTheWay::HardLink: placed = link(elsewhere_.File("kept.txt").c_str(), name.c_str()); break;
    }
    if (placed != 0) ADD_FAILURE() << "nothing left at " << name;
}

const char* LeftInTheWay::Reason(InTheWay kind) {
    return kind == InTheWay::HardLink ? "Too many links" : "Too many levels of symbolic links";
}

bool LeftInTheWay::NothingChanged() const {
    struct stat info {};
    // lstat examines the name itself, so a symbolic link is checked as a link and not followed.
    if (lstat(name_.c_str(), &info) != 0) return false;
    const bool stillThere =
        kind_ == InTheWay::HardLink ? S_ISREG(info.st_mode) && info.st_nlink == 2 : S_ISLNK(info.st_mode);
    return stillThere && testsupport::ReadFileText(elsewhere_.File("kept.txt")) == kElsewhereText &&
           !testsupport::PathExists(elsewhere_.File("new.txt"));
}

ChildOutcome RunWithFileSizeLimit(std::uint64_t limitBytes, const std::function<bool()>& write) {
    ChildOutcome outcome;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return outcome;
    }
    // Flushing before the fork keeps the parent's buffered output from being written a second time
    // by the child.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], 1);
        close(pipeEnds[1]);
        // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of
        // killing the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        // _exit ends the child without running the parent's exit handlers or flushing its
        // inherited buffers.
        _exit(write() ? 0 : 1);
    }
    // The parent closes its write end so that read reaches end of file once the child exits.
    close(pipeEnds[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        outcome.output.append(chunk, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "child not run";
        return outcome;
    }
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace cuetest
