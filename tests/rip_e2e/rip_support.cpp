/*
 * Helpers for the rip end-to-end tests: they build small disc layouts, compute the bytes a rip's
 * track files should hold, start the program with its cache folder pointed into the fixture, and
 * read results back from its log. RedumpFixture writes an image once in its constructor, and
 * RipWith then runs the program on that image.
 */
#include "tests/rip_e2e/rip_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <algorithm>

#include <cstdio>

namespace rip {

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Audio tracks get a WAV header sized from the stored sample bytes; every other kind is returned
// as stored.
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

vrip::DiscSpec SlowAudioTrack() { return OneTrack(vrip::TrackKind::Audio, 600, "late = READ_CD 100\n"); }

vrip::SignalledRun AbortAtFirstProgress(const vrip::OrvexPaths& program, const vrip::DiscFixture& f,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment) {
    vrip::OrvexCall call;
    call.arguments = arguments;
    call.workDir = f.ripDir;
    // The fixture's cache folder comes first and the caller's entries follow it.
    call.environment = {"XDG_CACHE_HOME=" + f.cache};
    call.environment.insert(call.environment.end(), environment.begin(), environment.end());
    // SIGINT is sent once the output shows "Progress:".
    return vrip::RunOrvexSignalledWith(program, f.disc, call, "Progress:", SIGINT);
}

long AbortedAtLba(const std::string& log) {
    const std::string result = "Result              : Rip aborted in track 01 at LBA ";
    const std::size_t at = log.find(result);
    unsigned long lba = 0;
    // At most six digits are read after the fixed prefix; a missing line or no digits gives -1.
    if (at == std::string::npos || std::sscanf(log.c_str() + at + result.size(), "%6lu", &lba) != 1) return -1;
    return long(lba);
}

// dir is declared before ripDir and cache, so it exists when their paths are built.
RedumpFixture::RedumpFixture(const redump::Disc& disc) : ripDir(dir.File("rips")), cache(dir.File("cache")) {
    mkdir(ripDir.c_str(), 0755);
    // An empty error means the image was written.
    error = redump::WriteImage(disc, dir.path(), image);
}

redump::Bytes OffsetCorrectedBinFile(const redump::Disc& disc, const redump::Image& image, std::size_t k,
                                     std::uint32_t offsetSamples) {
    redump::Bytes expected = image.files[k];
    const bool audioBeforeData = disc.tracks[k].kind == redump::Kind::Audio && k + 1 < disc.tracks.size() &&
                                 disc.tracks[k + 1].kind != redump::Kind::Audio;
    // A CD-DA sample is 4 bytes, so an offset of 6 samples zeros the last 24 bytes.
    if (audioBeforeData) std::fill(expected.end() - std::ptrdiff_t(offsetSamples) * 4, expected.end(), 0);
    return expected;
}

ProgramRun RedumpFixture::RipWith(const vrip::OrvexPaths& program, const std::vector<std::string>& arguments,
                                  const std::string& commandLog) const {
    vrip::VirtualDisc disc;
    disc.folder = dir.path();
    disc.cuePath = image.cuePath;
    vrip::OrvexCall call;
    call.arguments = arguments;
    call.workDir = ripDir;
    call.environment = {"XDG_CACHE_HOME=" + cache};
    call.commandLog = commandLog;
    return vrip::RunOrvexWith(program, disc, call);
}

}  // namespace rip
