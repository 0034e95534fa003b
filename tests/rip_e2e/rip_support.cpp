#include "tests/rip_e2e/rip_support.h"

#include <sys/stat.h>

namespace rip {

Bytes RippedTrackFile(const vrip::VirtualDisc& disc, std::size_t track) {
    const Bytes stored = vrip::StoredTrackBytes(disc, track);
    if (disc.spec.tracks.at(track).kind != vrip::TrackKind::Audio) return stored;
    return Concat(WavHeaderFor(std::uint32_t(stored.size())), stored);
}

vrip::DiscSpec AudioDataAudio(vrip::Fill fill) {
    using vrip::TrackKind;
    vrip::DiscSpec spec =
        vrip::ExactLayout({0, 400, 1000, 1300}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio}, fill);
    spec.name = "Source";
    return spec;
}

DiscFixture::DiscFixture(const vrip::DiscSpec& spec) {
    error = vrip::WriteDisc(spec, dir.path(), disc);
    ripDir = dir.File("rips");
    mkdir(ripDir.c_str(), 0755);
}

ProgramRun Rip(const DiscFixture& f, const std::vector<std::string>& arguments) {
    vrip::OrvexCall call;
    call.arguments = arguments;
    call.workDir = f.ripDir;
    return vrip::RunOrvex(f.disc, call);
}

std::string From(const std::string& text, const std::string& from) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace rip
