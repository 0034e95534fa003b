// make-demo-disc <out-folder>: writes a small disc image with the layout of
// "Deden no Den (J)": track 1 audio at LBA 0, track 2 Mode 1 data at 3590,
// lead-out at 4013. The cue sheet is the kind Orvex writes itself: the audio
// file stops 225 sectors before the data track, whose 3-second PREGAP is not
// stored, so the data file holds 4013 - 3590 = 423 sectors.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aspi/virtual/cue_sheet.h"
#include "aspi/virtual/disc_image.h"
#include "tools/demo_disc/demo_audio.h"

namespace {

constexpr std::uint32_t kDataStart = 3590;
constexpr std::uint32_t kLeadout = 4013;
constexpr std::uint32_t kDataPregap = 225;
// The 225 pregap sectors are not stored, so the audio file holds 3590 - 225 = 3365 sectors and
// track 2's pregap starts where it ends.
constexpr std::uint32_t kAudioSectors = kDataStart - kDataPregap;
constexpr std::uint32_t kDataSectors = kLeadout - kDataStart;

// Appends the low `bytes` bytes of v, least significant first: 44100 (0xAC44) with 4 bytes gives
// 44 AC 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

std::vector<std::uint8_t> WaveFile() {
    // A 2352-byte CD-DA sector holds 588 stereo frames of four bytes, so 3365 sectors give
    // 1,978,620 frames and 7,914,480 data bytes.
    std::size_t frames = std::size_t(kAudioSectors) * 588;
    std::uint32_t dataBytes = std::uint32_t(frames * 4);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: "WAVE", the 8-byte fmt header and its 16
    // bytes, and the 8-byte data header make 36, plus the samples.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    // PCM, two channels, 44100 Hz, 176400 bytes a second, 4-byte frames of 16-bit samples.
    PutLe(out, 1, 2);
    PutLe(out, 2, 2);
    PutLe(out, 44100, 4);
    PutLe(out, 44100 * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    std::vector<std::int16_t> samples(frames * 2);
    SynthesiseDemoAudio(samples.data(), frames);
    // Going through uint16 keeps the two's-complement bits of negative samples.
    for (std::int16_t s : samples) PutLe(out, std::uint16_t(s), 2);
    return out;
}

// Every sector opens with a line naming itself, then a text anyone
// recognises in a hex dump.
std::vector<std::uint8_t> DataFile() {
    static const char kVerse[] =
        "ORVEX DEMO DISC. This data track was synthesised by tools/make-demo-disc. "
        "It stands where a game keeps its program; Orvex copies it byte for byte. ";
    // Each sector is 2048 bytes of Mode 1 user data, 866,304 bytes in all.
    std::vector<std::uint8_t> out(std::size_t(kDataSectors) * 2048, ' ');
    for (std::uint32_t s = 0; s < kDataSectors; ++s) {
        char* sector = reinterpret_cast<char*>(out.data() + std::size_t(s) * 2048);
        // The header line ends with CRLF; n is its length, where the verse starts and overwrites
        // the NUL snprintf left.
        int n =
            std::snprintf(sector, 2048, "ORVEX DEMO DISC - DATA TRACK - SECTOR %03u OF %03u\r\n", s + 1, kDataSectors);
        // The verse repeats through byte 2045, cycling without its terminating NUL.
        for (std::size_t at = std::size_t(n); at < 2046; ++at)
            sector[at] = kVerse[(at - std::size_t(n)) % (sizeof kVerse - 1)];
        sector[2046] = '\r';
        sector[2047] = '\n';
    }
    return out;
}

vdrive::CueSheet Sheet() {
    vdrive::CueSheet sheet;
    sheet.files = {{"01 Demo.wav", vdrive::CueFileType::Wave}, {"02 Demo.iso", vdrive::CueFileType::Binary}};
    sheet.album.title = "Orvex Demo Disc";
    sheet.album.performer = "Orvex";
    vdrive::CueTrack audio;
    audio.number = 1;
    audio.texts.title = "Four Chords for a Virtual Drive";
    audio.indexes = {{1, 0, 0}};
    vdrive::CueTrack data;
    data.number = 2;
    data.mode = vdrive::CueTrackMode::Mode1User;
    data.texts.title = "Data";
    // The loader places track 2 at 3365 + 225 = 3590; CheckLayout confirms it.
    data.pregap = kDataPregap;
    data.indexes = {{1, 1, 0}};
    sheet.tracks = {audio, data};
    return sheet;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Succeeds only if the file opened and every byte was written; a failing fclose also counts,
    // since buffered data is flushed there.
    bool ok = f && std::fwrite(data, 1, size, f) == size;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "make-demo-disc: %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

// The image must give exactly the TOC of the database record.
bool CheckLayout(const std::string& cue) {
    vdrive::DiscImage image;
    std::string error;
    // Short-circuiting reads the tracks only once the image loaded and has two of them.
    bool ok = vdrive::LoadDiscImage(cue, image, error) && image.tracks.size() == 2 && image.tracks[0].start == 0 &&
              image.tracks[1].start == kDataStart && image.leadout == kLeadout;
    if (!ok) std::fprintf(stderr, "make-demo-disc: the image does not have the intended layout %s\n", error.c_str());
    // Closed on either outcome, including a failed load.
    vdrive::CloseDiscImage(image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means bad usage; 1 means a folder, file or layout failure.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-disc <out-folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    // An existing folder is accepted and its files are overwritten.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make-demo-disc: %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> wave = WaveFile(), data = DataFile();
    std::string cue = vdrive::FormatCueSheet(Sheet());
    // Stops at the first failure; the cue is checked last because loading it opens both files.
    if (!WriteFile(folder + "/01 Demo.wav", wave.data(), wave.size()) ||
        !WriteFile(folder + "/02 Demo.iso", data.data(), data.size()) ||
        !WriteFile(folder + "/Demo.cue", cue.data(), cue.size()) || !CheckLayout(folder + "/Demo.cue"))
        return 1;
    std::printf("Demo disc written: %s/Demo.cue (track 1 audio at 0, track 2 data at %u, lead-out %u)\n",
                folder.c_str(), kDataStart, kLeadout);
    return 0;
}
