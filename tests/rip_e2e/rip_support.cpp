#include "tests/rip_e2e/rip_support.h"

namespace rip {

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes RippedTrackFile(const vrip::VirtualDisc& disc, std::size_t track) {
    const Bytes stored = vrip::StoredTrackBytes(disc, track);
    if (disc.spec.tracks.at(track).kind != vrip::TrackKind::Audio) return stored;
    return Concat(testsupport::WavHeader(std::uint32_t(stored.size())), stored);
}

vrip::DiscSpec AudioDataAudio(vrip::Fill fill) {
    using vrip::TrackKind;
    vrip::DiscSpec spec =
        vrip::ExactLayout({0, 400, 1000, 1300}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio}, fill);
    spec.name = "Source";
    return spec;
}

vrip::DiscSpec OneTrack(vrip::TrackKind kind, std::uint32_t sectors, const std::string& profile) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, sectors}, {kind}, vrip::Fill::Pattern);
    spec.name = "Source";
    spec.driveProfile = profile;
    return spec;
}

}  // namespace rip
