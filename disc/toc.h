// The disc's table of contents (READ TOC format 0) and full table of contents
// (format 2), and the text listing of the tracks shown and saved as "<base>.toc".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "aspi/mmc_reply.h"

constexpr std::size_t kTocDescriptorCapacity = 100;  // 99 tracks and the lead-out
constexpr std::uint8_t kLeadOutTrackNumber = 0xAA;
constexpr std::uint8_t kControlDataTrack = 0x04;

#pragma pack(push, 1)

// READ TOC format 0 track descriptor. startAddress arrives big-endian;
// ReadToc converts it in place to a host-order LBA. modeCode is the reserved
// byte until track mode analysis stores the track's mode code there.
struct TocDescriptor {
    std::uint8_t modeCode;
    std::uint8_t adrControl;  // ADR high nibble, CONTROL low nibble
    std::uint8_t trackNumber;
    std::uint8_t reserved;
    std::uint32_t startAddress;
};
static_assert(sizeof(TocDescriptor) == 8);

struct TocBuffer {
    std::uint8_t dataLength[2];  // big-endian as returned; not used
    std::uint8_t firstTrack;
    std::uint8_t lastTrack;
    TocDescriptor descriptors[kTocDescriptorCapacity];
};
static_assert(sizeof(TocBuffer) == 804);

// The same reply read with the MSF bit set: the address is minutes, seconds
// and frames as the drive reports them (LBA 0 is 00:02:00).
struct TocMsfDescriptor {
    std::uint8_t reserved0;
    std::uint8_t adrControl;
    std::uint8_t trackNumber;
    std::uint8_t reserved1;
    std::uint8_t reserved2;
    std::uint8_t minutes;
    std::uint8_t seconds;
    std::uint8_t frames;
};
static_assert(sizeof(TocMsfDescriptor) == 8);

struct TocMsfBuffer {
    std::uint8_t dataLength[2];
    std::uint8_t firstTrack;
    std::uint8_t lastTrack;
    TocMsfDescriptor descriptors[kTocDescriptorCapacity];
};
static_assert(sizeof(TocMsfBuffer) == 804);

// descriptorCount arrives as the big-endian data length; ReadFullToc replaces
// it by (length / 11) & 0x7F in host order. It stays 0 when never read.
struct FullTocBuffer {
    std::uint16_t descriptorCount;
    std::uint8_t firstSession;
    std::uint8_t lastSession;
    mmc::FullTocDescriptor descriptors[kTocDescriptorCapacity];
};
static_assert(sizeof(FullTocBuffer) == 1104);

#pragma pack(pop)

constexpr std::uint8_t kPointFirstTrack = 0xA0;
constexpr std::uint8_t kPointLastTrack = 0xA1;
constexpr std::uint8_t kPointLeadOut = 0xA2;

inline bool IsDataTrack(const TocDescriptor& d) { return (d.adrControl & kControlDataTrack) != 0; }

// Converts the track descriptors and the lead-out of an LBA-form reply to
// host order and writes the listing text (CR LF lines, zero-terminated) into
// listing; length receives its size without the terminator. The walk never
// passes the 100 descriptors the buffer holds. False after
// "Error: Bad TOC: The 'Lead-out' area was not detected\r\n".
bool ConvertTocAndList(TocBuffer& toc, const TocMsfBuffer& msf, std::span<char> listing, std::uint32_t& length);

// Reads the TOC twice (LBA and MSF form) through the drive commands, converts
// it and leaves the listing in the transfer buffer. False after its messages.
bool ReadToc(TocBuffer& toc, std::uint32_t& listingLength);

// Replaces the data length of a freshly read full TOC by its descriptor count.
void CountFullTocDescriptors(FullTocBuffer& fullToc);
// How many descriptors a walk may visit: the count, but never more than the
// buffer holds.
std::size_t FullTocDescriptorsHeld(const FullTocBuffer& fullToc);

// Whether a full TOC reply, as read (its length field still big-endian),
// is one: whole 11-byte descriptors, at least the three of a session, the
// session numbers within the header's, POINT A0h, A1h and A2h (ADR 1) for
// each session, and every track point (ADR 1, POINT 1-99, binary) at the
// address the plain TOC (converted) gives that track, every track of the
// plain TOC among them. A reply cut at the descriptors the buffer holds is
// judged by what it holds.
bool FullTocMatches(const FullTocBuffer& reply, const TocBuffer& toc);

// Reads the full TOC; returns the ASPI status (1 = success). A failure prints
// only "Failure...\r\n"; SenseInfo holds the rest for the caller. A reply
// that is not a full TOC of this disc (FullTocMatches) prints "Failure..."
// and a notice, and leaves the buffer as for one session without
// descriptors: the status is still 1, the disc is read as one session.
std::uint8_t ReadFullToc(FullTocBuffer& fullToc, const TocBuffer& toc);
