/*
 * Writes synthetic disc images as one .bin file per track plus a cue sheet with CR LF line ends,
 * and reads their sectors back for comparison. Each sector's bytes come from a pattern seeded by
 * its absolute LBA and track kind, so an image comes out the same on every run. WriteImage keeps
 * every file's contents and start LBA in the Image, and Sectors and UserData find a sector through
 * those starts. Three fixed track lists describe discs with differing pregaps, a later index and a
 * second session.
 */
#include "tests/support/redump_image.h"

#include <cstring>
#include <fstream>

#include "aspi/cd.h"
#include "aspi/virtual/edc_ecc.h"

namespace redump {
namespace {

// A small generator that gives every sector its own bytes, the same every time.
std::uint32_t Mix(std::uint32_t x) {
    // Every step is invertible modulo 2^32: xor with a right shift can be undone, and the
    // multipliers are odd. So distinct inputs give distinct outputs.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void FillPattern(std::uint8_t* out, std::size_t size, std::uint32_t seed) {
    // One Mix value fills four bytes, lowest byte first. The i + b < size test cuts the last word
    // short, so a size of 6 writes one full word and two bytes of the next.
    for (std::size_t i = 0; i < size; i += 4) {
        const std::uint32_t v = Mix(seed * 2654435761u + static_cast<std::uint32_t>(i));
        for (std::size_t b = 0; b < 4 && i + b < size; ++b) out[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

void MakeSector(Kind kind, std::uint32_t lba, std::uint8_t* frame) {
    // Zeroing first leaves at 0 every byte that no branch writes, such as the Mode 2 subheader.
    std::memset(frame, 0, cd::kRawSectorSize);
    switch (kind) {
    // The seed offsets differ by kind (+1, +7, +11), so the same LBA gives different bytes for
    // each kind.
    case Kind::Audio: FillPattern(frame, cd::kRawSectorSize, lba + 1); break;
    case Kind::Mode1:
        FillPattern(frame + 16, cd::kUserDataSize, lba + 7);
        vdrive::CompleteMode1Frame(frame, lba);
        break;
    case Kind::Mode2:
        // Form 1, subheader of zeros: user data after the 8 subheader bytes.
        FillPattern(frame + 24, cd::kUserDataSize, lba + 11);
        vdrive::WriteSyncAndHeader(frame, lba, 2);
        break;
    }
}

const char* ModeName(Kind kind) {
    return kind == Kind::Audio ? "AUDIO" : kind == Kind::Mode1 ? "MODE1/2352" : "MODE2/2352";
}

std::string Msf(std::uint32_t frames) {
    const cd::Msf m = cd::FramesToMsf(frames);
    char text[48];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", m.minutes, m.seconds, m.frames);
    return text;
}

std::string IndexLine(unsigned number, std::uint32_t frames) {
    char text[64];
    std::snprintf(text, sizeof text, "    INDEX %02u %s\r\n", number, Msf(frames).c_str());
    return text;
}

// From a session's lead-out to the next session's first INDEX 01 (lead-out,
// lead-in and the pregap), and the pregap the virtual drive places a
// declared one in.
constexpr std::uint32_t kSessionDistance = 11400;
constexpr std::uint32_t kPregapBeforeSession = 150;

}  // namespace

std::string WriteImage(const Disc& disc, const std::string& folder, Image& image) {
    // The Image is reset first because the loop below only appends to its vectors.
    image = Image{};
    image.folder = folder;
    image.cuePath = folder + "/" + disc.name + ".cue";
    std::uint32_t lba = 0;
    const bool wide = disc.tracks.size() >= 10;
    bool sessions = false;
    for (const Track& t : disc.tracks) sessions = sessions || t.session != 1;
    for (std::size_t k = 0; k < disc.tracks.size(); ++k) {
        const Track& t = disc.tracks[k];
        if (sessions && (k == 0 || t.session != disc.tracks[k - 1].session)) {
            char line[48];
            std::snprintf(line, sizeof line, "\r\nREM SESSION %02u\r\n\r\n", unsigned(t.session));
            image.cueText += line;
            // For TwoSessions, session 1 ends at 600 + 75 + 500 + 400 = 1575. Track 4 has a
            // pregap, so lba grows by 11400 - 150 to 12825, and its INDEX 01 lands at 12825 + 150
            // = 12975, exactly 11400 past that end.
            if (k > 0) lba += kSessionDistance - (t.pregap > 0 ? kPregapBeforeSession : 0);
        }
        char name[300];
        // A disc of one track has one file, named after the disc alone.
        if (disc.tracks.size() == 1) std::snprintf(name, sizeof name, "%s.bin", disc.name.c_str());
        else
            std::snprintf(name, sizeof name, wide ? "%s (Track %02zu).bin" : "%s (Track %zu).bin", disc.name.c_str(),
                          k + 1);
        image.fileNames.push_back(name);
        image.index0.push_back(lba);
        image.index1.push_back(lba + t.pregap);
        // The file holds the pregap and then the track, with each sector built from its absolute
        // LBA.
        Bytes file(std::size_t(t.pregap + t.sectors) * cd::kRawSectorSize);
        for (std::uint32_t i = 0; i < t.pregap + t.sectors; ++i)
            MakeSector(t.kind, lba + i, file.data() + std::size_t(i) * cd::kRawSectorSize);
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // On a failed write the error text is returned, and the Image keeps everything added so
        // far, including this track's name and starts.
        if (!out) return std::string("cannot write ") + name;
        image.cueText += "FILE \"" + std::string(name) + "\" BINARY\r\n";
        char track[64];
        std::snprintf(track, sizeof track, "  TRACK %02zu %s\r\n", k + 1, ModeName(t.kind));
        image.cueText += track;
        // INDEX times count from the start of the track's own file, which begins with the pregap.
        // So INDEX 00 is at 0 and INDEX 01 is at the pregap length.
        if (t.pregap > 0) image.cueText += IndexLine(0, 0);
        image.cueText += IndexLine(1, t.pregap);
        // Later indexes are offsets past INDEX 01: track 2 of TwoSessions, with index 200 and
        // pregap 75, gets INDEX 02 at 275.
        for (std::size_t i = 0; i < t.laterIndexes.size(); ++i)
            image.cueText += IndexLine(unsigned(i + 2), t.pregap + t.laterIndexes[i]);
        image.files.push_back(std::move(file));
        lba += t.pregap + t.sectors;
    }
    image.leadout = lba;
    std::ofstream cue(image.cuePath, std::ios::binary);
    cue << image.cueText;
    if (!cue) return "cannot write the cue sheet";
    // The profile is written beside the cue sheet as <name>.drive, and only when one is given.
    if (!disc.driveProfile.empty()) {
        std::ofstream profile(folder + "/" + disc.name + ".drive", std::ios::binary);
        profile << disc.driveProfile;
        if (!profile) return "cannot write the drive profile";
    }
    return "";
}

Bytes Sectors(const Image& image, std::uint32_t first, std::uint32_t count) {
    Bytes out;
    for (std::uint32_t lba = first; lba < first + count; ++lba) {
        // Picks the last file whose index0 is at or below the LBA, then takes the sector's offset
        // from that file's start.
        std::size_t k = 0;
        while (k + 1 < image.index0.size() && image.index0[k + 1] <= lba) ++k;
        const std::size_t at = std::size_t(lba - image.index0[k]) * cd::kRawSectorSize;
        out.insert(out.end(), image.files[k].begin() + std::ptrdiff_t(at),
                   image.files[k].begin() + std::ptrdiff_t(at + cd::kRawSectorSize));
    }
    return out;
}

Bytes UserData(const Image& image, std::uint32_t first, std::uint32_t count) {
    const Bytes raw = Sectors(image, first, count);
    Bytes out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto sector = raw.begin() + std::ptrdiff_t(std::size_t(i) * cd::kRawSectorSize);
        // Byte 16 onward is where MakeSector places Mode 1 user data.
        out.insert(out.end(), sector + 16, sector + 16 + cd::kUserDataSize);
    }
    return out;
}

Disc PcEngineOddGaps() {
    Disc d;
    d.tracks = {{Kind::Audio, 0, 600}, {Kind::Mode1, 150, 1000},       {Kind::Audio, 225, 500},
                {Kind::Audio, 0, 400}, {Kind::Audio, 150, 300, {100}}, {Kind::Mode1, 225, 800}};
    return d;
}

Disc PcEngineStandardGaps() {
    Disc d;
    // Same kinds and lengths as PcEngineOddGaps. Only the pregaps of tracks 2, 3 and 5 differ, and
    // track 5 has no later index here.
    d.tracks = {{Kind::Audio, 0, 600}, {Kind::Mode1, 225, 1000}, {Kind::Audio, 150, 500},
                {Kind::Audio, 0, 400}, {Kind::Audio, 0, 300},    {Kind::Mode1, 225, 800}};
    return d;
}

Disc TwoSessions() {
    Disc d;
    d.tracks = {{Kind::Audio, 0, 600}, {Kind::Audio, 75, 500, {200}}, {Kind::Audio, 0, 400}, {Kind::Mode1, 150, 900}};
    d.tracks[3].session = 2;
    return d;
}

}  // namespace redump
