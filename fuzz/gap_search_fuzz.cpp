// The gap search and the index notes of the preservation layout against a
// drive whose sub-channel is the input. The first part lays the tracks out:
// per track 3 bytes, the sectors from the INDEX 01 before (2 bytes, little
// endian) and flags (bit 0 audio, bit 1 the first track of a new session).
// The second holds the replies in the order the search asks for them, each
// a status byte (odd: the read failed) and 96 bytes of raw P-W. The third is
// raw P-W blocks the index notes are given, each after a byte choosing the
// track and a byte the sector's distance from its INDEX 01.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "disc/disc_commands.h"
#include "disc/gap_map.h"
#include "disc/gap_search.h"
#include "disc/subchannel_q.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::Require;

constexpr std::size_t kReplySize = 1 + kRawSubchannelSize;
constexpr std::size_t kLaidOutTracks = 8;
// Every probe of a boundary is read at most kQReadAttempts times; a search
// probes far fewer sectors than this per boundary, re-reads and confirmation included.
constexpr std::uint32_t kProbesPerBoundary = 4096;

std::span<const std::uint8_t> replies;
std::size_t repliesRead = 0;
std::uint8_t* transfer = nullptr;

std::uint8_t DriveReadSubchannel(std::uint32_t, std::uint8_t count) {
    Require(count == 1, "the search reads one sector at a time");
    if (repliesRead + kReplySize > replies.size()) return 4;
    const std::uint8_t* reply = replies.data() + repliesRead;
    repliesRead += kReplySize;
    std::memcpy(transfer, reply + 1, kRawSubchannelSize);
    return reply[0] % 2 == 1 ? 4 : kStatusComplete;
}

std::uint8_t NoToc(std::uint8_t, bool, std::uint8_t*, std::uint16_t) { return 4; }
std::uint8_t NoHeader(std::uint32_t) { return 4; }
std::uint8_t NoSectors(std::uint32_t, std::uint8_t) { return 4; }
const char* StatusMessage(unsigned, const char* fallback) { return fallback; }
std::uint8_t* DriveTransferBuffer() { return transfer; }

GapMap LaidOut(std::span<const std::uint8_t> layout) {
    GapMap map;
    std::uint32_t lba = 0;
    std::uint8_t session = 1;
    for (std::size_t i = 0; i + 3 <= layout.size() && map.trackCount < kLaidOutTracks; i += 3) {
        const std::uint8_t flags = layout[i + 2];
        if (map.trackCount > 0 && (flags & 2) != 0) ++session;
        lba += std::uint32_t(layout[i]) | std::uint32_t(layout[i + 1]) << 8;
        TrackGaps& t = map.tracks[map.trackCount];
        t.trackNumber = static_cast<std::uint8_t>(map.trackCount + 1);
        t.sessionNumber = session;
        t.audio = (flags & 1) != 0;
        t.index1 = t.index0 = lba;
        ++map.trackCount;
    }
    for (std::size_t k = 0; k < map.trackCount; ++k) map.tracks[k].sessionEnd = lba + 1;
    return map;
}

// Where track k's pregap may start: the INDEX 01 before it, or 150 sectors
// back at the start of a session.
std::uint32_t LowestIndex0(const GapMap& map, std::size_t k) {
    const TrackGaps& t = map.tracks[k];
    if (map.tracks[k - 1].sessionNumber != t.sessionNumber) return t.index1 > 150 ? t.index1 - 150 : 0;
    return map.tracks[k - 1].index1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (transfer == nullptr) transfer = static_cast<std::uint8_t*>(std::calloc(1, kTransferBufferSize));
    discCommands =
        DiscCommands{NoToc, NoHeader, NoSectors, DriveReadSubchannel, StatusMessage, DriveTransferBuffer, NoSectors};
    fuzz::Parts parts(data, size);
    const GapMap laidOut = LaidOut(parts.Next());
    replies = parts.Next();
    repliesRead = 0;
    const std::span<const std::uint8_t> notes = parts.Next();

    GapMap map = laidOut;
    std::uint32_t commands = 0;
    const GapSearchEnd end = ReadGaps(map, commands);
    Require(commands <= kProbesPerBoundary * kQReadAttempts * std::max<std::uint32_t>(map.trackCount, 1),
            "the search ends after a bounded number of reads");
    for (std::size_t k = 0; k < map.trackCount; ++k) {
        const TrackGaps& t = map.tracks[k];
        Require(t.index1 == laidOut.tracks[k].index1, "INDEX 01 stays the TOC's");
        if (end != GapSearchEnd::Read) {
            Require(t.index0 == laidOut.tracks[k].index0 && !t.read, "a search that did not end keeps the map");
            continue;
        }
        Require(t.read && t.index0 <= t.index1, "INDEX 00 is not after INDEX 01");
        Require(k == 0 ? t.index0 == 0 : t.index0 >= LowestIndex0(map, k), "INDEX 00 is within the track before");
    }
    if (map.trackCount == 0) return 0;
    for (std::size_t i = 0; i + 2 + kRawSubchannelSize <= notes.size(); i += 2 + kRawSubchannelSize) {
        TrackGaps& t = map.tracks[notes[i] % map.trackCount];
        const std::uint32_t lba = t.index1 + notes[i + 1];
        NoteIndexPoint(t, lba, notes.data() + i + 2);
        Require(t.laterIndexCount <= kLaterIndexCapacity, "later index points within the record");
        for (std::size_t n = 0; n < t.laterIndexCount; ++n)
            Require(t.laterIndexes[n] == 0 || t.laterIndexes[n] > t.index1, "a later index point follows INDEX 01");
    }
    return 0;
}
