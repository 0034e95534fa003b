#include "output/output_names.h"

#include <algorithm>
#include <span>

#include "disc/cd_text.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "output/output_settings.h"
#include "output/track_files.h"

namespace {

// Refuses the file "<base><suffix>"; true when it is not a source file.
bool SideFileFree(const char* baseName, const char* suffix) {
    char name[kFileNameCapacity + 16];
    FormatInto(std::span<char>(name), "%s%s", baseName, suffix);
    return !RefuseSourceFile(name);
}

}  // namespace

bool RefuseSourceSideFiles(const char* baseName, const OutputSettings& s, const OutputRun& run) {
    // Every name is looked at, so the message lists each file of the image
    // that stands in the way, not only the first.
    bool free = SideFileFree(baseName, ".toc");
    if (run.tocOnly) return free;
    if (!s.mp3Output) free = SideFileFree(baseName, ".cue") && free;
    if (s.mp3Output && s.hugoxOutput) free = SideFileFree(baseName, "-HUGOX.cue") && free;
    free = SideFileFree(baseName, ".log") && free;
    free = SideFileFree(baseName, ".json") && free;
    return free;
}

bool RefuseSourceTrackFiles(const TocBuffer& toc, const DiscInfo& disc, const TrackNaming& naming,
                            const OutputSettings& s, const OutputRun& run) {
    if (run.tocOnly) return true;
    const CdTextTrack* titles = disc.cdText != nullptr ? disc.cdText->tracks : nullptr;
    // The entries the track plan fills and the range rips.
    const std::size_t entries = std::min<std::size_t>({disc.trackCount, disc.lastTrack, kTocDescriptorCapacity - 1});
    bool free = true;
    for (std::size_t k = 0; k < entries; ++k) {
        const TocDescriptor& t = toc.descriptors[k];
        if (t.trackNumber > disc.lastTrack) break;
        if (run.trackOnly != 0 && t.trackNumber != run.trackOnly) continue;
        const bool audio = !IsDataTrack(t);
        if (TrackOutputOf(audio ? kModeAudio : kModeMode1, s) == TrackOutput::Skipped) continue;
        const char* title = titles != nullptr && titles[k].title[0] != '\0' ? titles[k].title : nullptr;
        char name[kFileNameCapacity];
        FormatTrackFileName(name, naming, t.trackNumber, audio, title);
        free = !RefuseSourceFile(name) && free;
    }
    return free;
}
