/*
 * Builds the virtual discs the MP3 rip tests rip, and checks what a rip writes against them. Disc
 * turns a list of track kinds into start addresses and passes them to vrip::ExactLayout with tone
 * fill. CheckMp3 decodes a file through DecodeWithFfmpeg and compares its channels, rate and
 * length with the track's sector count, and IsoBytes hands back vrip::StoredTrackBytes so ISO
 * files can be compared byte for byte.
 */
#include "tests/mp3_rip/mp3_rip_support.h"

#include <algorithm>
#include <cmath>

namespace mp3rip {

namespace {

constexpr std::uint32_t kAudioSectors = 240;
constexpr std::uint32_t kDataSectors = 60;
constexpr std::uint32_t kGapBeforeData = 225;
constexpr std::uint32_t kGapBeforeAudio = 150;
constexpr double kSectorsPerSecond = 75.0;
constexpr double kDurationTolerance = 0.1;

}  // namespace

vrip::DiscSpec Disc(const std::vector<vrip::TrackKind>& kinds, const std::string& name) {
    // ExactLayout takes the addresses: each track's stored sectors, plus the
    // gap it declares before a track of the other kind.
    std::vector<std::uint32_t> starts{0};
    // Example, kinds {Mode1, Audio}: the data track takes 60 sectors plus 150 of gap before audio,
    // so track 2 starts at 210 and the list ends at 210 + 240 = 450; starts holds one address more
    // than there are tracks.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const bool audio = kinds[i] == vrip::TrackKind::Audio;
        std::uint32_t length = audio ? kAudioSectors : kDataSectors;
        if (i + 1 < kinds.size() && (kinds[i + 1] == vrip::TrackKind::Audio) != audio)
            length += kinds[i + 1] == vrip::TrackKind::Audio ? kGapBeforeAudio : kGapBeforeData;
        starts.push_back(starts.back() + length);
    }
    vrip::DiscSpec spec = vrip::ExactLayout(starts, kinds, vrip::Fill::Tone);
    spec.name = name;
    return spec;
}

std::string CheckMp3(const std::string& path, std::uint32_t sectors, int channels, int sampleRate) {
    const Decoded decoded = DecodeWithFfmpeg(path);
    if (decoded.exitStatus != 0 || !decoded.errors.empty())
        return path + ": ffmpeg status " + std::to_string(decoded.exitStatus) + ", errors: " + decoded.errors;
    if (decoded.channels != channels) return path + ": " + std::to_string(decoded.channels) + " channels";
    if (decoded.sampleRate != sampleRate) return path + ": " + std::to_string(decoded.sampleRate) + " Hz";
    // A 240-sector audio track should last 240 / 75 = 3.2 s, so a decode between 3.1 and 3.3 s
    // passes.
    const double expected = sectors / kSectorsPerSecond;
    if (std::fabs(decoded.Seconds() - expected) > kDurationTolerance)
        return path + ": lasts " + std::to_string(decoded.Seconds()) + " s, the track " + std::to_string(expected) +
               " s";
    return "";
}

std::vector<std::uint8_t> IsoBytes(const vrip::VirtualDisc& disc, std::size_t track) {
    return vrip::StoredTrackBytes(disc, track);
}

}  // namespace mp3rip
