/*
 * Builds the test discs on disk by writing track files and cue sheet text into a ScratchDir. Each
 * maker returns the sheet's path, and the raw-disc makers also return the bytes the whole disc
 * should read as and where each track starts. Each track's data comes from Pattern with its own
 * seed, so a read shows which track it came from. Mode1Frames wraps pattern user data into
 * complete 2352-byte frames through the encoder; the per-track disc and the single-bin disc both
 * use it for their data track.
 */
#include "tests/virtual/fixtures.h"

#include <cstring>

#include "aspi/virtual/edc_ecc.h"

namespace vtest {

// 300 audio sectors, 225 pregap sectors (00:03:00 = 3 * 75), then 200 data sectors, then a
// 150-sector pregap (00:02:00). That puts track 2 at 300 + 225 = 525, track 3 at 525 + 200 + 150 =
// 875, and the lead-out at 975.
OrvexStyleDisc MakeOrvexStyleDisc(const ScratchDir& dir, const std::string& name) {
    OrvexStyleDisc d;
    d.audio1 = Pattern(300 * 2352, 1);
    d.data2 = Pattern(200 * 2048, 2);
    d.audio3 = Pattern(100 * 2352, 3);
    dir.Write("01 " + name + ".wav", WaveAround(d.audio1, true));
    dir.Write("02 " + name + ".iso", d.data2);
    dir.Write("03 " + name + ".wav", WaveAround(d.audio3, false));
    // The file names include `name`, so discs made under different names do not overwrite each
    // other in one folder.
    std::string cue =
        "CATALOG 4988001234567\r\n"
        "REM UPC 0123456789012\r\n"
        "REM GENRE \"Dance\"\r\n"
        "REM GENRE_DESCRIPTION \"Chiptune remixes of the eighties\"\r\n"
        "TITLE \"Album\"\r\n"
        "PERFORMER \"The Band\"\r\n"
        "REM COMPOSER \"Composer Name\"\r\n"
        "\r\n"
        "FILE \"01 " +
        name +
        ".wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n"
        "    TITLE \"Song one with a long title\"\r\n"
        "    PERFORMER \"Singer\"\r\n"
        "    ISRC JPXX01234567\r\n"
        "    INDEX 01 00:00:00\r\n"
        "FILE \"02 " +
        name +
        ".iso\" BINARY\r\n"
        "  TRACK 02 MODE1/2048\r\n"
        "    TITLE \"Data\"\r\n"
        "    PREGAP 00:03:00\r\n"
        "    INDEX 01 00:00:00\r\n"
        "FILE \"03 " +
        name +
        ".wav\" WAVE\r\n"
        "  TRACK 03 AUDIO\r\n"
        "    TITLE \"Song two\"\r\n"
        "    PREGAP 00:02:00\r\n"
        "    INDEX 01 00:00:00\r\n";
    dir.Write(name + ".cue", cue);
    d.cue = dir.File(name + ".cue");
    return d;
}

std::string MakeTwoSessionDisc(const ScratchDir& dir) {
    dir.Write("01 B.wav", WaveAround(Pattern(100 * 2352, 11), false));
    dir.Write("02 B.wav", WaveAround(Pattern(50 * 2352, 12), false));
    dir.Write("03 B.iso", Pattern(80 * 2048, 13));
    dir.Write("B.cue",
              "\r\nREM SESSION 01\r\n\r\n"
              "FILE \"01 B.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "FILE \"02 B.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "\r\nREM SESSION 02\r\n\r\n"
              "FILE \"03 B.iso\" BINARY\r\n  TRACK 03 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    return dir.File("B.cue");
}

std::vector<std::uint8_t> Mode1Frames(std::uint32_t first, std::uint32_t count, std::uint32_t seed) {
    // `out` starts zeroed. Only user data is copied in, and CompleteMode1Frame fills the sync,
    // header, EDC, zero field and parity around it.
    std::vector<std::uint8_t> out(std::size_t(count) * 2352);
    std::vector<std::uint8_t> user = Pattern(std::size_t(count) * 2048, seed);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(&out[std::size_t(i) * 2352 + 16], &user[std::size_t(i) * 2048], 2048);
        // Frame i carries address first + i, so the frames are valid exactly at LBAs first to
        // first + count - 1. For example, with first 375 the frame at out[0] is LBA 375.
        vdrive::CompleteMode1Frame(&out[std::size_t(i) * 2352], first + i);
    }
    return out;
}

static void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& what) {
    to.insert(to.end(), what.begin(), what.end());
}

// Track 1 covers 60 frames from 0. Track 2's file is 240 frames and its INDEX 01 sits 150 frames
// in (00:02:00), so it starts at 60 + 150 = 210. Track 3 starts at 60 + 240 + 40 = 340, and the
// lead-out is 60 + 240 + 110 = 410.
RawDisc MakePerTrackRawDisc(const ScratchDir& dir) {
    RawDisc d;
    std::vector<std::uint8_t> t1 = Mode1Frames(0, 60, 21), t2 = Pattern(240 * 2352, 22), t3 = Pattern(110 * 2352, 23);
    dir.Write("Track 1.bin", t1);
    dir.Write("Track 2.bin", t2);
    dir.Write("Track 3.bin", t3);
    dir.Write("C.cue",
              "FILE \"Track 1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
              "FILE \"Track 2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
              "FILE \"Track 3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:40\n");
    // The image is the three files back to back, INDEX 00 parts included, because the disc reads
    // them as sectors too.
    Append(d.image, t1);
    Append(d.image, t2);
    Append(d.image, t3);
    d.cue = dir.File("C.cue");
    d.starts = {0, 210, 340, 410};
    return d;
}

// 375 audio frames, then 300 Mode 1 frames from LBA 375 (track 2's INDEX 00, 00:05:00), then 225
// audio frames. INDEX 01 times convert to 37, 525 (7 * 75) and 825 (11 * 75), and the lead-out is
// 375 + 300 + 225 = 900.
RawDisc MakeSingleBinDisc(const ScratchDir& dir) {
    RawDisc d;
    Append(d.image, Pattern(375 * 2352, 31));
    Append(d.image, Mode1Frames(375, 300, 32));
    Append(d.image, Pattern(225 * 2352, 33));
    dir.Write("image.bin", d.image);
    dir.Write("D.cue",
              "FILE \"IMAGE.BIN\" BINARY\r\n"  // another letter case than the file, as Windows sheets often have
              "  TRACK 01 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:37\r\n"
              "  TRACK 02 MODE1/2352\r\n    INDEX 00 00:05:00\r\n    INDEX 01 00:07:00\r\n"
              "  TRACK 03 AUDIO\r\n    INDEX 00 00:09:00\r\n    INDEX 01 00:11:00\r\n");
    d.cue = dir.File("D.cue");
    d.starts = {37, 525, 825, 900};
    return d;
}

}  // namespace vtest
