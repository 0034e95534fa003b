// Writes the seed corpus of the fuzz targets into <folder>/<target>/: the
// cue sheets and drive profiles below, WAVE files, and the replies a drive
// gives, recorded from the virtual drive serving the seed discs (READ TOC of
// formats 0, 2 and 5, the MODE SENSE replies drive preparation asks for, and
// the sub-channel replies the gap search asks for).
// Run after a change to what the seeds should cover:
//   cmake --build build --target fuzz-make-seeds && build/bin/fuzz-make-seeds fuzz/corpus
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/virtual/cue_sheet.h"
#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/drive.h"
#include "aspi/virtual/drive_profile.h"
#include "disc/gap_map.h"
#include "disc/gap_search.h"
#include "disc/toc.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/virtual_fixture.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "session/drive_preparation.h"
#include "session/settings.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Require;

// The folder the seeds go under. main sets it from the command line before any Write.
std::string corpus;

// On each call this creates the corpus folder and its target subfolder, ignoring any mkdir failure
// such as a folder that already exists. It then writes the bytes to <corpus>/<target>/<name>,
// replacing any file of that name.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    mkdir(corpus.c_str(), 0755);
    std::string folder = corpus + "/" + target;
    mkdir(folder.c_str(), 0755);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    // A failed open aborts here before fwrite is reached, so fclose below only gets an open file;
    // a short write aborts as well.
    Require(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "seed written");
    std::fclose(f);
}

// Text seeds are written byte for byte, with no terminator.
void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// Seed discs over the fixture folder's files (a.bin, b.iso, c.wav: 6 sectors each).
struct SeedSheet {
    const char* name;
    const char* text;
};

// Each sheet is written as a cue_sheet seed. TocSeeds lays out every sheet but
// index-beyond-end.cue, and kSheets 0, 2 and 3 also give the gap search seeds.
const SeedSheet kSheets[] = {
    {"orvex-style.cue",
     "CATALOG 4988001234567\r\nREM UPC 0123456789012\r\nREM GENRE \"Dance\"\r\n"
     "REM GENRE_DESCRIPTION \"Chiptune remixes\"\r\nTITLE \"Album\"\r\nPERFORMER \"The Band\"\r\n"
     "SONGWRITER \"Writer\"\r\nREM COMPOSER \"Composer\"\r\nREM ARRANGER \"Arranger\"\r\nREM MESSAGE \"Hello\"\r\n"
     "\r\nREM SESSION 01\r\n\r\n"
     "FILE \"c.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Song one with a long title\"\r\n"
     "    PERFORMER \"Singer\"\r\n    ISRC JPXX01234567\r\n    INDEX 01 00:00:00\r\n"
     "FILE \"b.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n    TITLE \"Data\"\r\n    PREGAP 00:00:03\r\n"
     "    INDEX 01 00:00:00\r\n"
     "FILE \"c.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    TITLE \"Song two\"\r\n    PREGAP 00:00:02\r\n"
     "    INDEX 01 00:00:00\r\n"},
    {"per-track-raw.cue",
     "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
     "FILE \"a.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    FLAGS DCP PRE\r\n    INDEX 00 00:00:00\r\n"
     "    INDEX 01 00:00:02\r\n    POSTGAP 00:00:01\r\n"
     "FILE \"a.bin\" MOTOROLA\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n"},
    {"single-file.cue",
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:00:01\n    INDEX 01 00:00:00\n"
     "  TRACK 02 MODE2/2352\n    INDEX 00 00:00:02\n    INDEX 01 00:00:03\n    INDEX 02 00:00:04\n"
     "  TRACK 03 AUDIO\n    INDEX 01 00:00:05\n"},
    {"two-sessions.cue",
     "REM SESSION 01\nFILE c.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
     "FILE a.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
     "REM SESSION 02\nFILE b.iso BINARY\n TRACK 03 MODE1/2048\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n"},
    {"mode2-formless.cue",
     "\xEF\xBB\xBFTITLE Plain words\nREM GENRE 8\nFILE b.iso BINARY\n track 1 mode2/2336\n  index 1 00:00:00\n"},
    {"index-beyond-end.cue", "FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:09\n"},
};

// These are written as drive_profile seeds only; no seed drive is built from them.
const SeedSheet kProfiles[] = {
    {"old-drive.drive",
     "# an old drive that needs a moment and has a bad spot\nvendor = MATSHITA\nproduct = CD-ROM CR-585\n"
     "revision = 1.02\ncapabilities = 0x01\nspeeds = 24 16 8 4\nretry-count = 3\ntur = 3*2/04/01 ready\n"
     "read-error = 3-4 3/11/00 x1\n"},
    {"every-key.drive",
     "vendor = PIONEER\nproduct = DVD-RW  DVR-111D\nrevision = 1.29\ncapabilities = 0x07\nspeeds = 40 32 24\n"
     "speed = 32\nretry-count = 9\nretry-select = no\nblock-descriptor = yes\ntur = 2/3A/00\n"
     "read-error = 0 5/21/00\nread-error = 10-12 3/02/00 x2\nread-header = no\nmedium = dvd\ncd-text = unsupported\n"
     "late = READ_CD 5 x1\nnever = 0x28 x1\ndrives = 2\ncache = 64\nslow = 3 10\nc2 = yes\nc2-error = 5-6 x2\n"
     "short-read = 7 x1\nzero-fill = 8-9\nedc-error = 11 x3\nrefuse = READ_HEADER 0xBE\ntoc-format = byte9\n"
     "cd-text-crc-error = 0-2\nread-cd-extras = zero-fill\n"},
    {"minimal.drive", "capabilities = 7\n"},
    {"unknown-key.drive", "colour = blue\n"},
};

// A drive that holds the disc of `sheet`, for the recorded replies.
struct SeedDrive {
    // image and profile are declared before drive, so both are built when the constructor passes
    // InitDrive their addresses; keep that order.
    vdrive::DiscImage image;
    vdrive::DriveProfile profile;
    vdrive::VirtualDrive drive;

    // Every step must succeed: a sheet that does not parse or lay out, or a profile that does not
    // parse, aborts the program. An empty profileText gives whatever ParseDriveProfile makes of no
    // lines.
    SeedDrive(const char* sheetText, const char* profileText) {
        vdrive::CueSheet sheet;
        std::string error;
        Require(vdrive::ParseCueSheet(sheetText, sheet, error), "seed sheet parses");
        Require(vdrive::BuildDiscImage(sheet, fuzz::TrackFileFolder(), image, error), "seed sheet lays out");
        Require(vdrive::ParseDriveProfile(profileText, profile, error), "seed profile parses");
        vdrive::InitDrive(drive, &image, &profile);
    }
    // Closes the image's track files when the seed drive goes out of scope.
    ~SeedDrive() { vdrive::CloseDiscImage(image); }

    // The reply to READ TOC in `format`, as long as its data length says.
    Bytes Toc(std::uint8_t format, bool msf) {
        // The 0xFFFF bytes match the allocation length in CDB bytes 7 and 8, so the whole reply
        // fits. The reply is then cut to 2 plus its data length, because the data length does not
        // count its own two bytes.
        Bytes reply(0xFFFF);
        aspi::SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
        srb.SRB_CDBLen = 10;
        // READ TOC (0x43): bit 1 of byte 1 asks for MSF addresses, and byte 2 holds the format.
        const std::uint8_t cdb[10] = {0x43, std::uint8_t(msf ? 2 : 0), format, 0, 0, 0, 0, 0xFF, 0xFF, 0};
        std::memcpy(srb.CDBByte, cdb, sizeof cdb);
        srb.SRB_BufPointer = reply.data();
        srb.SRB_BufLen = std::uint32_t(reply.size());
        vdrive::ExecuteCommand(drive, srb);
        Require(srb.SRB_Status == aspi::SS_COMP, "READ TOC of a seed disc");
        reply.resize(2 + GetBigEndian16(reply.data()));
        return reply;
    }

    // The raw P-W sub-channel of one sector.
    Bytes Subchannel(std::uint32_t lba) {
        // Exactly 96 bytes: one sector of raw P-W sub-channel, with no main channel data.
        Bytes reply(96);
        aspi::SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
        srb.SRB_CDBLen = 12;
        // READ CD (0xBE) of one sector: lba is big-endian in bytes 2-5 and the transfer length of
        // 1 is in bytes 6-8. Byte 9 is zero, so no main channel data comes back, and byte 10 is
        // one, which selects raw P-W sub-channel.
        const std::uint8_t cdb[12] = {0xBE,
                                      0,
                                      std::uint8_t(lba >> 24),
                                      std::uint8_t(lba >> 16),
                                      std::uint8_t(lba >> 8),
                                      std::uint8_t(lba),
                                      0,
                                      0,
                                      1,
                                      0,
                                      1,
                                      0};
        std::memcpy(srb.CDBByte, cdb, sizeof cdb);
        srb.SRB_BufPointer = reply.data();
        srb.SRB_BufLen = std::uint32_t(reply.size());
        vdrive::ExecuteCommand(drive, srb);
        Require(srb.SRB_Status == aspi::SS_COMP, "sub-channel of a seed disc");
        return reply;
    }
};

// Appends one part in the layout fuzz::Parts reads: a 2-byte little-endian length, then the bytes.
// A part must stay under 65536 bytes, since only the low 16 bits of its size are stored.
void Part(Bytes& out, const Bytes& part) {
    out.push_back(std::uint8_t(part.size()));
    out.push_back(std::uint8_t(part.size() >> 8));
    out.insert(out.end(), part.begin(), part.end());
}

void TocSeeds() {
    for (const SeedSheet& s : kSheets) {
        // Left out because its INDEX 01 at 00:00:09 (sector 9) lies beyond a.bin's 6 sectors, and
        // SeedDrive aborts on a sheet that does not lay out.
        if (std::strcmp(s.name, "index-beyond-end.cue") == 0) continue;
        SeedDrive d(s.text, "");
        Bytes seed;
        // The toc seed's parts, in order: format 0 with LBA addresses, format 0 with MSF
        // addresses, format 2 (the full TOC), then one fixed part.
        Part(seed, d.Toc(0, false));
        Part(seed, d.Toc(0, true));
        Part(seed, d.Toc(2, false));
        Part(seed, Bytes{0x01, 0x01, 0x02, 0x02});  // sector mode bytes of the data tracks
        // The seed is named after the sheet with its 4-byte ".cue" replaced, e.g. two-sessions.cue
        // gives two-sessions.replies.
        Write("toc", std::string(s.name, std::strlen(s.name) - 4) + ".replies", seed);
        Bytes cdText = d.Toc(5, false);
        // A reply of 4 bytes or fewer is the header alone with no pack, so that disc gives no
        // cd_text seed.
        if (cdText.size() <= 4) continue;
        // The cd_text target reads this first byte as DiscInfo::lastTrack and the rest as the READ
        // TOC format 5 reply.
        cdText.insert(cdText.begin(), d.image.tracks.back().number);  // the disc's last track
        Write("cd_text", std::string(s.name, std::strlen(s.name) - 4) + ".packs", cdText);
    }
}

// MODE SENSE replies of drive preparation, recorded from the virtual drive:
// the program's own functions run against it and every reply is kept.
SeedDrive* recorded = nullptr;
Bytes modeReplies;

// Bound as the program's command function, it serves each request from the recorded drive. Each
// MODE SENSE(10) (0x5A) adds one part to modeReplies: an empty part when the command failed,
// otherwise all SRB_BufLen bytes of the buffer. recorded must point at a live SeedDrive.
std::uint32_t Record(void* request) {
    auto& srb = *static_cast<aspi::SRB_ExecSCSICmd*>(request);
    vdrive::ExecuteCommand(recorded->drive, srb);
    if (srb.CDBByte[0] == 0x5A) {
        Bytes reply;
        if (srb.SRB_Status == aspi::SS_COMP) reply.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + srb.SRB_BufLen);
        Part(modeReplies, reply);
    }
    return srb.SRB_Status;
}

// Runs the program's own drive preparation (capabilities report, speed selection, retry count)
// against a drive holding the first seed sheet under profile, and writes what the drive replied as
// a mode_pages seed.
void ModePageSeed(const char* name, const char* profile, std::uint8_t speed, std::uint8_t retry) {
    fuzz::SilenceStandardOutput();
    SeedDrive d(kSheets[0].text, profile);
    recorded = &d;
    // The seed starts with the raw speed and retry bytes, which are not a part; the MODE SENSE
    // parts follow in the order they were asked for.
    modeReplies = Bytes{speed, retry};
    // Without the binding no command would reach Record, so nothing would be recorded.
    if (!BindCommandFunction(Record)) std::abort();
    std::uint8_t modePage[255] = {};
    ReportDriveCapabilities(ModeSensePageWhole(cd::kCapabilitiesPage, modePage, sizeof modePage, 30, 6), true);
    RipSettings s{};
    // For example, 0xFF gives kReadSpeedMax, 0 gives 4, and 8 stays 8.
    s.readSpeed = speed == 0xFF ? kReadSpeedMax : speed == 0 ? 4 : speed;  // as the target reads its first byte
    s.readRetry = retry;
    std::uint16_t selected = 0;
    SelectReadSpeed(s, selected);
    SetReadRetryCount(s, modePage);
    // Ends the binding before the seed is written. recorded is left pointing at d, which ends with
    // this function; the next seed sets it again before it binds.
    UnloadAspiManager();
    Write("mode_pages", name, modeReplies);
}

// The sub-channel replies the program's own gap search asks the virtual
// drive for, in their order, each after its status byte (1: failed).
Bytes subchannelReplies;

// Keeps only READ CD commands shaped like Subchannel's: byte 9 zero (no main channel data) and
// byte 10 one (raw P-W). Each adds 97 bytes: status 0 and the 96 bytes read, or status 1 and 96
// zeros. That is the reply size the gap_search target steps by, and it takes an odd status as a
// failed read.
std::uint32_t RecordSubchannel(void* request) {
    auto& srb = *static_cast<aspi::SRB_ExecSCSICmd*>(request);
    vdrive::ExecuteCommand(recorded->drive, srb);
    if (srb.CDBByte[0] == 0xBE && srb.CDBByte[9] == 0 && srb.CDBByte[10] == 1) {
        const bool read = srb.SRB_Status == aspi::SS_COMP;
        subchannelReplies.push_back(read ? 0 : 1);
        if (read) subchannelReplies.insert(subchannelReplies.end(), srb.SRB_BufPointer, srb.SRB_BufPointer + 96);
        else subchannelReplies.insert(subchannelReplies.end(), 96, 0);
    }
    return srb.SRB_Status;
}

// Reads the TOC and full TOC through the program and assumes the gaps from them. It then records
// the layout and note blocks, runs the gap search, and keeps every sub-channel reply the search
// asked for.
void GapSearchSeed(const char* name, const char* sheet, const char* profile) {
    fuzz::SilenceStandardOutput();
    SeedDrive d(sheet, profile);
    recorded = &d;
    subchannelReplies.clear();
    if (!BindCommandFunction(RecordSubchannel)) std::abort();
    TocBuffer toc{};
    std::uint32_t listingLength = 0;
    Require(ReadToc(toc, listingLength), "TOC of a seed disc");
    FullTocBuffer fullToc{};
    Require(ReadFullToc(fullToc, toc) == aspi::SS_COMP, "full TOC of a seed disc");
    GapMap map;
    AssumeGaps(toc, fullToc, map);
    Bytes layout;
    Bytes notes;
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < map.trackCount; ++k) {
        const TrackGaps& t = map.tracks[k];
        // Tracks are laid out by their distance from the previous INDEX 01, the first from LBA 0.
        // For example, INDEX 01 at 0, 9 and 14 gives 0, 9 and 5. Only the low 16 bits are stored.
        const std::uint32_t distance = t.index1 - previous;
        previous = t.index1;
        // These are the flag bits as the gap_search target reads them: bit 0 for audio, bit 1 for
        // a track that opens a new session, which is never the first track.
        const bool newSession = k > 0 && t.sessionNumber != map.tracks[k - 1].sessionNumber;
        layout.insert(layout.end(), {std::uint8_t(distance), std::uint8_t(distance >> 8),
                                     std::uint8_t((t.audio ? 1 : 0) | (newSession ? 2 : 0))});
        // The sector after INDEX 01, whose Q may start INDEX 02.
        if (t.index1 + 1 >= t.sessionEnd) continue;
        // A note is the track's index byte, a distance of 1 from its INDEX 01, and the 96 bytes of
        // that sector.
        notes.insert(notes.end(), {std::uint8_t(k), 1});
        // This read goes straight to the drive, not through the bound function, so it is not added
        // to subchannelReplies.
        const Bytes pw = d.Subchannel(t.index1 + 1);
        notes.insert(notes.end(), pw.begin(), pw.end());
    }
    std::uint32_t commands = 0;
    // The search runs only after the notes were read, and it must end with GapSearchEnd::Read so
    // that the replies part holds a complete search.
    Require(ReadGaps(map, commands) == GapSearchEnd::Read, "the gaps of a seed disc are read");
    UnloadAspiManager();
    Bytes seed;
    // The parts go in the order the target takes them: layout, replies, notes.
    Part(seed, layout);
    Part(seed, subchannelReplies);
    Part(seed, notes);
    Write("gap_search", name, seed);
}

// Appends v as 4 bytes, least significant first.
void Le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A RIFF chunk: a 4-byte tag, a little-endian 32-bit body length, the body, and after an odd body
// a pad byte that the length does not count. For example, a 5-byte body takes 14 bytes.
void Chunk(Bytes& out, const char* tag, const Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    Le32(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

// The fmt body holds the tag, the channels, a byte rate of 44100*2*channels, a block align of
// 2*channels and 16 bits per sample. With tag 0xFFFE, 24 zero bytes follow those 16 bytes. The
// LIST chunk is added only when extraChunk has bytes.
Bytes Wave(std::uint16_t tag, std::uint16_t channels, const Bytes& extraChunk, std::size_t pcmBytes) {
    Bytes format = {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(channels), 0, 0x44, 0xAC, 0, 0};
    Le32(format, 44100u * 2 * channels);
    format.insert(format.end(), {std::uint8_t(2 * channels), 0, 16, 0});
    if (tag == 0xFFFE) format.insert(format.end(), 24, 0);
    Bytes body = {'W', 'A', 'V', 'E'};
    Chunk(body, "fmt ", format);
    if (!extraChunk.empty()) Chunk(body, "LIST", extraChunk);
    Bytes pcm(pcmBytes);
    // Each byte is i*7 modulo 256, so the data bytes are not all alike.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::uint8_t(i * 7);
    Chunk(body, "data", pcm);
    Bytes file;
    // The RIFF length counts the WAVE tag and every chunk of the body, pad bytes included.
    Chunk(file, "RIFF", body);
    return file;
}

void WaveSeeds() {
    Write("wave_file", "plain.wav", Wave(1, 2, {}, 2352));
    // The 5-byte LIST body is odd, so its chunk carries a pad byte.
    Write("wave_file", "list-chunk.wav", Wave(1, 2, {'I', 'N', 'F', 'O', 'x'}, 2352));
    Write("wave_file", "extensible.wav", Wave(0xFFFE, 2, {}, 1000));
    Write("wave_file", "mono.wav", Wave(1, 1, {}, 100));
    // The 44 header bytes leave 56 of the 2352 data bytes, so the file ends inside the data chunk
    // while the chunk header still gives 2352.
    Bytes cut = Wave(1, 2, {}, 2352);
    cut.resize(100);
    Write("wave_file", "data-cut-short.wav", cut);
}

}  // namespace

// Takes exactly one argument, the corpus folder; any other count prints the usage and exits with
// 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    for (const SeedSheet& s : kSheets) Write("cue_sheet", s.name, std::string(s.text));
    for (const SeedSheet& p : kProfiles) Write("drive_profile", p.name, std::string(p.text));
    WaveSeeds();
    TocSeeds();
    GapSearchSeed("pregaps.replies", kSheets[0].text, "");
    GapSearchSeed("index-points.replies", kSheets[2].text, "");
    GapSearchSeed("two-sessions.replies", kSheets[3].text, "");
    // The index-points sheet again, this time under a profile with q-crc-error lines.
    GapSearchSeed("q-crc-errors.replies", kSheets[2].text, "q-crc-error = 2-4\nq-crc-error = 6 x3\n");
    // The last two arguments are the speed and retry bytes that open each mode_pages seed.
    ModePageSeed("default-drive.replies", "", 0, 0);
    ModePageSeed("block-descriptor.replies", "block-descriptor = yes\nretry-count = 3\n", 0xFF, 0);
    ModePageSeed("fixed-retry-count.replies", "speeds = 24 16 8 4\nretry-count = 3\nretry-select = no\n", 8, 20);
    return 0;
}
