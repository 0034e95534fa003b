// /DAT=: the DAT is read before the drive is touched, its games of the
// disc's track sizes are found before the image is named, and the ripped
// files are held against the game once the rip has finished.
#include <string>
#include <vector>

#include "aspi/cd.h"
#include "disc/gap_map.h"
#include "disc/toc.h"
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

// The sizes of the disc's files in the preservation layout, each track from
// its INDEX 00 to the next one's.
std::vector<std::uint64_t> BinFileSizes(const GapMap& map) {
    std::vector<std::uint64_t> sizes;
    for (std::size_t k = 0; k < map.trackCount; ++k)
        sizes.push_back(std::uint64_t(BinFileOf(map, k).count) * cd::kRawSectorSize);
    return sizes;
}

bool HoldsRawSectors(const TrackRecord& t) { return t.modeCode == kModeMode1Raw || t.modeCode == kModeMode2Raw; }

// The games listed by name when several have the disc's sizes; a DAT is
// outside input, so the line stays bounded however many there are.
constexpr std::size_t kListedGames = 8;

void ListCandidateGames(const std::vector<const DatGame*>& games) {
    std::string line = "DAT: " + std::to_string(games.size()) + " games match these track sizes: ";
    for (std::size_t i = 0; i < games.size() && i < kListedGames; ++i)
        line += (i > 0 ? ", \"" : "\"") + games[i]->name + "\"";
    if (games.size() > kListedGames) line += " and " + std::to_string(games.size() - kListedGames) + " more";
    line += "; choose one with /NAME=\r\n";
    ConsoleWrite(line.data(), line.size());
}

}  // namespace

StageResult DatFileStage(SessionState&) {
    datLoaded = false;
    if (settings.datPath == nullptr) return StageResult::Next;
    if (!LoadDatFile(settings.datPath, datFile)) return StageResult::Failed;
    datLoaded = true;
    return StageResult::Next;
}

bool DatMayNameTheImage(const SessionState& state) {
    const bool named = settings.baseName != nullptr && settings.baseName[0] != '\0';
    return datLoaded && !state.identified && !named;
}

void MatchDatBySizes(SessionState& state) {
    state.datCandidates.clear();
    if (!datLoaded) return;
    // Gaps not read yet (the image is named otherwise) are taken as the
    // standard ones here; the gaps as read decide after the rip.
    GapMap assumed;
    if (!state.gapsSearched) AssumeGaps(state.toc, state.fullToc, assumed);
    state.datCandidates = GamesOfTrackSizes(datFile, BinFileSizes(state.gapsSearched ? state.disc.gaps : assumed));
    // Only one game names the image; several leave the choice to the user.
    if (!DatMayNameTheImage(state) || state.datCandidates.empty()) return;
    if (state.datCandidates.size() > 1) {
        ListCandidateGames(state.datCandidates);
        return;
    }
    settings.baseName = AdoptBaseName(state.datCandidates.front()->name.c_str());
    ConsolePrint("DAT match by track sizes: %s\r\n", settings.baseName);
}

void VerifyAgainstDat(SessionState& state) {
    if (!datLoaded) return;
    if (state.disc.gaps.read) state.datCandidates = GamesOfTrackSizes(datFile, BinFileSizes(state.disc.gaps));
    std::vector<TrackFileFacts> files;
    for (std::uint32_t i = 0; i < ripRecord.trackCount; ++i) {
        const TrackRecord& t = ripRecord.tracks[i];
        files.push_back(TrackFileFacts{t.number, static_cast<std::uint8_t>(t.number - state.disc.firstTrack),
                                       settings.binOutput || HoldsRawSectors(t), settings.binOutput, t.hashed,
                                       t.fileSize, t.hashes.crc32, t.hashes.sha1});
    }
    const DatVerdict verdict = CheckTrackFiles(state.datCandidates, files);
    ConsolePrint("\r\n");
    PrintDatVerdict(verdict, files, ripRecord.datSummary, sizeof ripRecord.datSummary);
    for (std::size_t i = 0; i < verdict.checks.size() && i < ripRecord.trackCount; ++i)
        ripRecord.tracks[i].datCheck = static_cast<std::uint8_t>(verdict.checks[i]);
    state.datDiffers = verdict.differing > 0;
}
