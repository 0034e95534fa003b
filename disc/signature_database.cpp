/*
 * Matches a disc's TOC against the built-in signature table, a constexpr array filled from the
 * generated include. A record matches when its count equals the disc's last track number and its
 * count + 1 addresses equal the disc's start addresses, compared as host-order LBAs, so the TOC
 * must already be converted by ConvertTocAndList. Records with count 0 stay in the table but can
 * never match and are left out of the count that is printed. IdentifyDisc runs the search and
 * prints either the match with its platform word or the notice.
 */
#include "disc/signature_database.h"

#include "frame/console.h"
#include "frame/text.h"

namespace {

// Generated at build time from disc/signatures.txt.
constexpr TocSignature kSignatures[] = {
#include "disc/signature_table.inc"
};
// Adding or removing a record in signatures.txt without changing kSignatureCount stops the build
// here.
static_assert(std::size(kSignatures) == kSignatureCount);

// Evaluated at compile time, so the printed count costs nothing at run time.
constexpr std::size_t CountKnown() {
    std::size_t known = 0;
    for (const TocSignature& s : kSignatures)
        if (s.count != 0) ++known;
    return known;
}
constexpr std::size_t kKnownSignatures = CountKnown();

bool Matches(const TocSignature& record, const TocBuffer& toc) {
    // For a disc with tracks 1-3, count 3 compares addresses[0..3] with three track starts and the
    // lead-out at descriptor 3.
    if (record.count == 0 || record.count != toc.lastTrack) return false;
    // The generator keeps count at 99 or less, so i stays below the 100 descriptors; the second
    // bound only guards the index.
    for (std::size_t i = 0; i <= record.count && i < kTocDescriptorCapacity; ++i)
        if (record.addresses[i] != toc.descriptors[i].startAddress) return false;
    return true;
}

}  // namespace

std::span<const TocSignature> SignatureDatabase() { return kSignatures; }

std::size_t KnownSignatureCount() { return kKnownSignatures; }

const TocSignature* FindSignature(const TocBuffer& toc) {
    for (const TocSignature& record : kSignatures)
        if (Matches(record, toc)) return &record;
    return nullptr;
}

const char* PlatformWord(const char* title) {
    // "(J)" is searched anywhere in the title, not only at its end.
    return FindText(title, "(J)") != nullptr ? "PC Engine" : "TurboGrafx-16";
}

const TocSignature* IdentifyDisc(const TocBuffer& toc) {
    const TocSignature* match = FindSignature(toc);
    if (match == nullptr) {
        ConsolePrint(
            "Note: A valid PC Engine/TurboGrafx-16 game disc was not detected! You're either\r\n"
            "not ripping one, in which case, use this program at your own risk, or, you're\r\n"
            "possibly ripping a CD-R from a rebuilt image of an ISO/MP3/CUE file set. If the\r\n"
            "latter is the case, you must run 'Trimora' to properly resize the track files\r\n"
            "this program will output to ensure the game will function properly! Be advised.\r\n\r\n");
        return nullptr;
    }
    const char* platform = PlatformWord(match->title);
    // The count is of the records that can match, not of the titles listed.
    ConsolePrint(
        "A TOC match of your disc against %lu known authentic signatures available\r\n"
        "from the \"TOC Database\" has been made! The title of the %s CD-ROM\r\n"
        "game that has been detected in your drive is:\r\n\r\n\"%s\"\r\n\r\n"
        "Note: A TOC match likely indicates that you're ripping from an original copy,\r\n"
        "but if in fact it is a burned CD-R, it does not guarantee that the audio data\r\n"
        "hasn't been degraded by say a lossy encoder such as OGG...\r\n\r\n",
        static_cast<std::uint32_t>(kKnownSignatures), platform, match->title);
    // The pointer is into the static table and stays valid for the whole run.
    return match;
}
