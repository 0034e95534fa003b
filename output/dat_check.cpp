/*
 * Holds a rip's track files against the games of a DAT. GamesOfTrackSizes picks the candidates
 * whose .bin entries match the disc's track sizes in count and order. CheckTrackFiles classifies
 * every file against each candidate and returns the first candidate with no differing file, or
 * else the first candidate's verdict. PrintDatVerdict reads the verdict's checks in the order of
 * the files given, so the same files span has to be passed to both calls. A verdict points into
 * the DatFile's games, so the DatFile must outlive it.
 */
#include "output/dat_check.h"

#include <span>

#include "frame/console.h"
#include "frame/format.h"

namespace {

// trackIndex picks the game's .bin entry by position; a file past the game's track count gets no
// entry and is therefore not comparable.
const DatRom* EntryOf(const std::vector<const DatRom*>& tracks, const TrackFileFacts& file) {
    return file.trackIndex < tracks.size() ? tracks[file.trackIndex] : nullptr;
}

bool Comparable(const TrackFileFacts& file, const DatRom* entry) {
    // A file of 2048-byte sectors, an encoded or WAV file, or raw sectors of
    // only part of the track's extent hold other bytes than the DAT's file.
    return entry != nullptr && file.hashed && file.rawSectors && (file.wholeTrack || file.size == entry->size);
}

// The digests are compared as text, and the DAT keeps them in lower case, so the file's CRC32 and
// SHA-1 must also be lower-case hex to agree.
bool Agrees(const TrackFileFacts& file, const DatRom& entry) {
    // A DAT without a SHA-1 is held to its CRC32 and size alone.
    return file.size == entry.size && entry.crc32 == file.crc32 && (entry.sha1.empty() || entry.sha1 == file.sha1);
}

DatVerdict CheckAgainst(const DatGame& game, std::span<const TrackFileFacts> files) {
    DatVerdict v;
    v.game = &game;
    const std::vector<const DatRom*> tracks = game.Tracks();
    for (const TrackFileFacts& file : files) {
        const DatRom* entry = EntryOf(tracks, file);
        DatCheck check = DatCheck::NotComparable;
        // Each file gets exactly one of three outcomes, so verified, differing and notComparable
        // always add up to the number of files.
        if (Comparable(file, entry)) check = Agrees(file, *entry) ? DatCheck::Verified : DatCheck::Differs;
        v.checks.push_back(check);
        v.verified += check == DatCheck::Verified;
        v.differing += check == DatCheck::Differs;
        v.notComparable += check == DatCheck::NotComparable;
    }
    return v;
}

}  // namespace

std::vector<const DatGame*> GamesOfTrackSizes(const DatFile& dat, std::span<const std::uint64_t> sizes) {
    std::vector<const DatGame*> games;
    // With no sizes there are no candidates; otherwise an empty list would match every game that
    // has no .bin entry.
    if (sizes.empty()) return games;
    for (const DatGame& game : dat.games) {
        const std::vector<const DatRom*> tracks = game.Tracks();
        bool same = tracks.size() == sizes.size();
        // Sizes are compared position by position, so the same sizes in a different track order do
        // not match.
        for (std::size_t i = 0; same && i < sizes.size(); ++i) same = tracks[i]->size == sizes[i];
        if (same) games.push_back(&game);
    }
    return games;
}

DatVerdict CheckTrackFiles(std::span<const DatGame* const> candidates, std::span<const TrackFileFacts> files) {
    DatVerdict first;
    for (const DatGame* game : candidates) {
        DatVerdict v = CheckAgainst(*game, files);
        // A candidate with no differing file wins at once, even if some of its files are not
        // comparable. With no candidates at all, the default verdict with a null game is returned.
        if (v.differing == 0) return v;
        if (first.game == nullptr) first = std::move(v);
    }
    return first;
}

void PrintDatVerdict(const DatVerdict& verdict, std::span<const TrackFileFacts> files, char* summary,
                     std::size_t summaryCapacity) {
    const std::span<char> out(summary, summaryCapacity);
    if (verdict.game == nullptr) {
        FormatInto(out, "no game in the DAT matches this disc");
        ConsolePrint("DAT: %s\r\n", summary);
        return;
    }
    const std::vector<const DatRom*> tracks = verdict.game->Tracks();
    for (std::size_t i = 0; i < files.size() && i < verdict.checks.size(); ++i) {
        const TrackFileFacts& f = files[i];
        if (verdict.checks[i] == DatCheck::NotComparable) {
            ConsolePrint("DAT: Track %02u not comparable\r\n", f.trackNumber);
        } else if (verdict.checks[i] == DatCheck::Differs) {
            // A Differs check is only given when an entry exists, so this dereference always has
            // an entry behind it.
            const DatRom& e = *EntryOf(tracks, f);
            ConsolePrint(
                "DAT: Track %02u differs: size %s CRC32 %s SHA-1 %s; the DAT has size %s CRC32 %s SHA-1 %s\r\n",
                f.trackNumber, std::to_string(f.size).c_str(), f.crc32, f.sha1, std::to_string(e.size).c_str(),
                e.crc32.c_str(), e.sha1.empty() ? "none" : e.sha1.c_str());
        }
    }
    const char* name = verdict.game->name.c_str();
    const std::uint32_t total = static_cast<std::uint32_t>(files.size());
    // The summary gives differences first priority, then files that could not be compared, and
    // reports all verified only when neither occurred.
    if (verdict.differing > 0) {
        FormatInto(out, "%s - %u of %u tracks differ", name, verdict.differing, total);
    } else if (verdict.notComparable > 0) {
        FormatInto(out, "%s - %u of %u tracks verified, %u not comparable", name, verdict.verified, total,
                   verdict.notComparable);
    } else {
        FormatInto(out, "%s - all %u tracks verified", name, total);
    }
    ConsolePrint("DAT: %s\r\n", summary);
}
