// The built-in database of TOC signatures of authentic PC Engine /
// TurboGrafx-16 CD-ROM game discs, and the identification of the disc in the
// drive against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "disc/toc.h"

struct TocSignature {
    const char* title;                                // UTF-8, ends in "(J)" or "(U)"
    std::uint32_t addresses[kTocDescriptorCapacity];  // track starts, then the lead-out
    std::uint8_t count;                               // last track number; 0 while the layout is not known
};

constexpr std::size_t kSignatureCount = 501;

std::span<const TocSignature> SignatureDatabase();
// Records whose layout is known and can therefore match a disc.
std::size_t KnownSignatureCount();

// The first record whose last track number and count + 1 addresses equal the
// disc's, or none.
const TocSignature* FindSignature(const TocBuffer& toc);

// "PC Engine" for a title that carries "(J)" anywhere, else "TurboGrafx-16".
const char* PlatformWord(const char* title);

// Compares the disc with every record. On a match the match message is
// printed with its platform, otherwise the notice. Returns the record that
// matched, or none.
const TocSignature* IdentifyDisc(const TocBuffer& toc);
