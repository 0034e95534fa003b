// /DAT=: the DAT is read before the drive is touched, its games of the
// disc's track sizes are found before the image is named, and the ripped
// files are held against the game once the rip has finished.
#include <vector>

#include "disc/toc.h"
#include "disc/track_plan.h"
#include "frame/console.h"
#include "output/dat_check.h"
#include "output/dat_file.h"
#include "output/naming.h"
#include "output/rip_record.h"
#include "session/settings.h"
#include "session/stage_functions.h"

namespace {

DatFile datFile;
bool datLoaded = false;

// The disc's tracks as the track plan will lay them out, from the TOC alone:
// the base name is settled before the modes are analysed. A mode change cuts
// the gap the plan assumes from the track before.
std::vector<TrackEntry> TocLayout(const TocBuffer& toc) {
    std::vector<TrackEntry> layout;
    for (std::size_t k = 0; k + 1 < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& t = toc.descriptors[k];
        if (t.trackNumber < toc.firstTrack || t.trackNumber > toc.lastTrack) break;
        const TocDescriptor& next = toc.descriptors[k + 1];
        std::int64_t end = next.startAddress;
        if (t.trackNumber < toc.lastTrack && IsDataTrack(t) != IsDataTrack(next))
            end -= IsDataTrack(t) ? kDataToAudioGap : kAudioToDataGap;
        TrackEntry e{};
        e.trackNumber = t.trackNumber;
        e.sessionNumber = 1;
        e.firstSector = t.startAddress;
        e.sectorCount = end > std::int64_t(t.startAddress) ? static_cast<std::uint32_t>(end - t.startAddress) : 0;
        layout.push_back(e);
    }
    return layout;
}

bool HoldsRawSectors(const TrackRecord& t) { return t.modeCode == kModeMode1Raw || t.modeCode == kModeMode2Raw; }

}  // namespace

StageResult DatFileStage(SessionState&) {
    datLoaded = false;
    if (settings.datPath == nullptr) return StageResult::Next;
    if (!LoadDatFile(settings.datPath, datFile)) return StageResult::Failed;
    datLoaded = true;
    return StageResult::Next;
}

void MatchDatBySizes(SessionState& state) {
    state.datCandidates.clear();
    if (!datLoaded) return;
    const std::vector<TrackEntry> layout = TocLayout(state.toc);
    const std::vector<std::uint64_t> sizes = BinTrackSizes(layout, PlannedIndexZero(layout));
    state.datCandidates = GamesOfTrackSizes(datFile, sizes);
    // Only one game names the image; several leave the choice to the user.
    const bool named = settings.baseName != nullptr && settings.baseName[0] != '\0';
    if (state.identified || named || state.datCandidates.size() != 1) return;
    settings.baseName = AdoptBaseName(state.datCandidates.front()->name.c_str());
    ConsolePrint("DAT match by track sizes: %s\r\n", settings.baseName);
}

void VerifyAgainstDat(SessionState& state) {
    if (!datLoaded) return;
    std::vector<TrackFileFacts> files;
    for (std::uint32_t i = 0; i < ripRecord.trackCount; ++i) {
        const TrackRecord& t = ripRecord.tracks[i];
        files.push_back(TrackFileFacts{t.number, static_cast<std::uint8_t>(t.number - state.disc.firstTrack),
                                       HoldsRawSectors(t), false, t.hashed, t.fileSize, t.hashes.crc32,
                                       t.hashes.sha1});
    }
    const DatVerdict verdict = CheckTrackFiles(state.datCandidates, files);
    ConsolePrint("\r\n");
    PrintDatVerdict(verdict, files, ripRecord.datSummary, sizeof ripRecord.datSummary);
    for (std::size_t i = 0; i < verdict.checks.size() && i < ripRecord.trackCount; ++i)
        ripRecord.tracks[i].datCheck = static_cast<std::uint8_t>(verdict.checks[i]);
    state.datDiffers = verdict.differing > 0;
}
