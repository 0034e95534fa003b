// The program's TOC and full-TOC readers and what the session builds from
// them, through the disc command table: the input holds the drive's replies
// to READ TOC format 0 (LBA, then MSF form) and format 2, then the sector
// mode bytes track mode analysis reads. The session's steps follow as a run
// does them: listing, disc summary, identification, full TOC, track modes and
// the track plan.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "disc/disc_commands.h"
#include "disc/disc_info.h"
#include "disc/signature_database.h"
#include "disc/toc.h"
#include "disc/track_plan.h"
#include "frame/heap.h"
#include "fuzz/fuzz_input.h"
#include "output/naming.h"

namespace {

using fuzz::Require;

struct Replies {
    std::span<const std::uint8_t> toc, msf, fullToc, modes;
    std::size_t modesRead = 0;
};

Replies replies;
std::uint8_t* transfer = nullptr;

// A reply of the drive: as many bytes as it holds, at most the allocation
// length; an empty one is a failed command.
std::uint8_t DriveReadToc(std::uint8_t format, bool msf, std::uint8_t* buffer, std::uint16_t length) {
    std::span<const std::uint8_t> reply = format == 2 ? replies.fullToc : msf ? replies.msf : replies.toc;
    if (reply.empty()) return 4;
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), length));
    return kStatusComplete;
}

// READ HEADER fails for every second data track, so the raw sector's mode
// byte is read too.
std::uint8_t DriveReadHeader(std::uint32_t) {
    if (replies.modesRead % 2 == 1 || replies.modesRead >= replies.modes.size()) return 4;
    transfer[0] = replies.modes[replies.modesRead++];
    return kStatusComplete;
}

std::uint8_t DriveReadCdAnyRaw(std::uint32_t, std::uint8_t) {
    if (replies.modesRead >= replies.modes.size()) return 4;
    transfer[15] = replies.modes[replies.modesRead++];
    return kStatusComplete;
}

// READ(10) answers whenever the drive is asked: the fallback for a drive
// that refuses both mode reads.
std::uint8_t DriveReadSectors2048(std::uint32_t, std::uint8_t) { return kStatusComplete; }

const char* DriveStatusMessage(unsigned status, const char* fallback) { return status == 4 ? "Sense" : fallback; }

std::uint8_t DriveReadSubchannel(std::uint32_t, std::uint8_t) { return 4; }

std::uint8_t* DriveTransferBuffer() { return transfer; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilenceStandardOutput();
    if (transfer == nullptr) transfer = static_cast<std::uint8_t*>(std::malloc(kTransferBufferSize));
    discCommands = DiscCommands{DriveReadToc,       DriveReadHeader,     DriveReadCdAnyRaw,   DriveReadSubchannel,
                                DriveStatusMessage, DriveTransferBuffer, DriveReadSectors2048};
    fuzz::Parts parts(data, size);
    replies = Replies{parts.Next(), parts.Next(), parts.Next(), parts.Next()};
    std::memset(transfer, 0, kTransferBufferSize);

    TocBuffer toc{};
    std::uint32_t listingLength = 0;
    if (!ReadToc(toc, listingLength)) return 0;
    Require(listingLength < kTransferBufferSize && transfer[listingLength] == 0, "listing ends in the buffer");
    DiscInfo disc{};
    FillDiscSummary(toc, disc);
    disc.plan = static_cast<TrackEntry*>(AllocZeroed(disc.lastTrack, sizeof(TrackEntry)));
    if (disc.plan == nullptr) return 0;
    IdentifyDisc(toc);
    FullTocBuffer fullToc{};
    if (ReadFullToc(fullToc, toc) == kStatusComplete) {
        Require(FullTocDescriptorsHeld(fullToc) <= kTocDescriptorCapacity, "full TOC walk within the buffer");
        disc.sessionCount = fullToc.lastSession;
    }
    if (AnalyseTrackModes(toc, size % 2 == 1)) {
        if (BuildTrackPlan(toc, fullToc, disc)) {
            Require(disc.plannedTracks <= disc.lastTrack, "planned entries within the plan");
            NameTrackFiles(disc, TrackNaming{NameFlavour::Standard, "Disc", ".wav"});
            for (std::size_t k = 0; k < disc.lastTrack; ++k) {
                const TrackEntry& e = disc.plan[k];
                if (e.trackNumber == 0) continue;  // not in the TOC
                // A track the next one starts on holds no sectors; its range is shown as its first sector.
                Require(e.lastSector == e.firstSector + (e.sectorCount > 0 ? e.sectorCount - 1 : 0), "track sizes");
                Require(strnlen(e.fileName, kFileNameCapacity) < kFileNameCapacity, "file name ends");
            }
        }
    }
    FreeBlock(disc.plan);
    return 0;
}
