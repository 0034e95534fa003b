/*
 * Builds virtual discs for tests: a track layout becomes per-track files and a cue sheet, plus the
 * addresses the virtual drive assigns. It also recomputes, independently, the bytes the drive
 * should serve. Every sector's content comes from its track, fill and index, so any sector can be
 * made again without storing it. The program runs against the disc either through its image path
 * or through the /SYSTEMASPI route, optionally receiving a signal at a chosen point. The command
 * log that route writes is parsed back.
 */
#include "tests/support/virtual_rip.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "aspi/virtual/edc_ecc.h"
#include "tests/support/wav_file.h"

namespace vrip {
namespace {

constexpr std::uint32_t kFrame = 2352;
constexpr std::uint32_t kUser = 2048;
constexpr std::uint32_t kSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pregap 150, as the drive lays it out
constexpr std::uint32_t kSectorsPerChunk = 256;

// ---- content ------------------------------------------------------------

std::uint64_t Mix(std::uint64_t x) {
    // A pure bit mixer: the same input always gives the same output, and neighbouring inputs give
    // unrelated ones.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Byte `offset` of track `track`'s pattern; any stretch can be made alone.
void PatternBytes(std::size_t track, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // Each track has its own seed. Each 8 bytes of the stream come from one Mix call, and byte at
    // % 8 picks one byte of it, so a byte depends only on its absolute offset. For example, offset
    // 13 takes Mix(seed + 1) shifted right by 40 bits.
    const std::uint64_t seed = Mix(0x5EEDull + track) << 20;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t at = offset + i;
        out[i] = std::uint8_t(Mix(seed + at / 8) >> (8 * (at % 8)));
    }
}

// v rises from 0 to half and falls back, and (2v - half) * amplitude / half spans -amplitude to
// +amplitude. With period 100 and amplitude 3000: n = 0 gives -3000, n = 25 gives 0 and n = 50
// gives +3000.
std::int16_t Triangle(std::uint64_t n, std::uint32_t period, std::int32_t amplitude) {
    std::int64_t phase = std::int64_t(n % period);
    std::int64_t half = period / 2;
    std::int64_t v = phase < half ? phase : period - phase;  // 0 .. half
    return std::int16_t((v * 2 - half) * amplitude / half);
}

// One stored audio sector (2352 bytes) of a track.
void AudioSector(const TrackSpec& spec, std::size_t track, std::uint32_t index, std::uint8_t* out) {
    if (spec.fill == Fill::Zeros) {
        std::memset(out, 0, kFrame);
    } else if (spec.fill == Fill::Pattern) {
        PatternBytes(track, std::uint64_t(index) * kFrame, out, kFrame);
    } else {
        // Any other fill is a stereo triangle tone: each 4-byte frame holds a little-endian 16-bit
        // left sample, then a right one. Samples are counted from the track's first stored sector,
        // and the periods differ per track.
        for (std::uint32_t k = 0; k < kFrame / 4; ++k) {
            std::uint64_t n = std::uint64_t(index) * (kFrame / 4) + k;
            std::int16_t left = Triangle(n, 100 + 2 * std::uint32_t(track), 3000);
            std::int16_t right = Triangle(n, 147 + 2 * std::uint32_t(track), 2000);
            out[4 * k] = std::uint8_t(left);
            out[4 * k + 1] = std::uint8_t(std::uint16_t(left) >> 8);
            out[4 * k + 2] = std::uint8_t(right);
            out[4 * k + 3] = std::uint8_t(std::uint16_t(right) >> 8);
        }
    }
}

// Data keeps only the zero fill; every other fill is patterned. Offsets count user bytes, so a
// track's user data reads as one continuous stream.
void UserData(const TrackSpec& spec, std::size_t track, std::uint32_t index, std::uint8_t* out) {
    if (spec.fill == Fill::Zeros) std::memset(out, 0, kUser);
    else PatternBytes(track, std::uint64_t(index) * kUser, out, kUser);
}

// A Mode 2 Form 1 frame: subheader, 2048 user bytes, EDC and the parity
// computed with the header as zeros, as the format wants it.
void Mode2Frame(std::uint32_t lba, std::uint8_t* frame) {
    static constexpr std::uint8_t kSubheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    std::memcpy(frame + 16, kSubheader, 8);
    // The EDC covers the subheader and the user data, and is stored least significant byte first
    // at byte 2072, right after the user data.
    std::uint32_t edc = vdrive::ComputeEdc(frame + 16, 8 + kUser);
    for (int i = 0; i < 4; ++i) frame[24 + kUser + i] = std::uint8_t(edc >> (8 * i));
    // Order matters: writing the sync and header before ComputeEccParity would mix those bytes
    // into the parity.
    std::memset(frame + 12, 0, 4);
    vdrive::ComputeEccParity(frame);
    vdrive::WriteSyncAndHeader(frame, lba, 2);
}

// Mode 2 tracks, and Mode 1 tracks with a headerMode of 0 or more, are stored as whole 2352-byte
// frames; other Mode 1 tracks store only 2048 user bytes per sector.
bool StoresRaw(const TrackSpec& t) {
    return t.kind == TrackKind::Mode2 || (t.kind == TrackKind::Mode1 && t.headerMode >= 0);
}

// The whole frame the drive serves for a stored sector.
void StoredFrame(const VirtualDisc& disc, std::size_t track, std::uint32_t index, std::uint8_t* frame) {
    const TrackSpec& spec = disc.spec.tracks[track];
    const std::uint32_t lba = disc.starts[track] + index;
    if (spec.kind == TrackKind::Audio) {
        AudioSector(spec, track, index, frame);
        return;
    }
    if (spec.kind == TrackKind::Mode2) {
        UserData(spec, track, index, frame + 24);
        Mode2Frame(lba, frame);
        return;
    }
    UserData(spec, track, index, frame + 16);
    vdrive::CompleteMode1Frame(frame, lba);
    // The mode byte is overwritten after the frame is completed, so EDC and ECC remain those of a
    // Mode 1 frame while the header shows the given mode.
    if (spec.headerMode >= 0) frame[15] = std::uint8_t(spec.headerMode);
}

// A pregap sector: silence, or a blank sector of the track's mode.
void BlankFrame(const TrackSpec& spec, std::uint32_t lba, std::uint8_t* frame) {
    // Pregap sectors are never in the files: they are zeros, with sync and header added for data
    // tracks (and the EDC/ECC too for Mode 1).
    std::memset(frame, 0, kFrame);
    if (spec.kind == TrackKind::Mode1) vdrive::CompleteMode1Frame(frame, lba);
    else if (spec.kind == TrackKind::Mode2) vdrive::WriteSyncAndHeader(frame, lba, 2);
}

// ---- writing --------------------------------------------------------------

std::string TwoDigits(std::uint32_t n) {
    char text[12];
    std::snprintf(text, sizeof text, "%02u", n);
    return text;
}

std::string Msf(std::uint32_t sectors) {
    // Converts sectors at 75 per second and 4500 per minute; for example, 225 sectors give
    // 00:03:00.
    return TwoDigits(sectors / 4500) + ":" + TwoDigits((sectors / 75) % 60) + ":" + TwoDigits(sectors % 75);
}

std::string TextLines(const CueTexts& t, const std::string& indent) {
    std::string out;
    const std::pair<const char*, const std::string*> fields[] = {
        {"TITLE", &t.title},           {"PERFORMER", &t.performer},   {"SONGWRITER", &t.songwriter},
        {"REM COMPOSER", &t.composer}, {"REM ARRANGER", &t.arranger}, {"REM MESSAGE", &t.message},
    };
    for (const auto& [keyword, text] : fields)
        if (!text->empty()) out += indent + keyword + " \"" + *text + "\"\r\n";
    return out;
}

std::string ExtraLines(const std::string& lines, const std::string& indent) {
    std::string out;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out += indent + line + "\r\n";
    }
    return out;
}

std::string FileName(const DiscSpec& spec, std::size_t i) {
    const TrackSpec& t = spec.tracks[i];
    // Audio goes in .wav, raw frames in .bin and 2048-byte Mode 1 sectors in .iso, each named with
    // the two-digit track number first, as in "03 <name>.wav".
    const char* ext = t.kind == TrackKind::Audio ? ".wav" : StoresRaw(t) ? ".bin" : ".iso";
    return TwoDigits(std::uint32_t(i + 1)) + " " + spec.name + ext;
}

const char* ModeWord(const TrackSpec& t) {
    if (t.kind == TrackKind::Audio) return "AUDIO";
    if (t.kind == TrackKind::Mode2) return "MODE2/2352";
    return t.headerMode >= 0 ? "MODE1/2352" : "MODE1/2048";
}

std::string CueText(const DiscSpec& spec) {
    // Only the last track's session number decides whether the disc has several sessions; if it
    // does, a session line opens the sheet and another comes before the first file of each new
    // session.
    bool multi = !spec.tracks.empty() && spec.tracks.back().session > 1;
    std::string cue = multi ? "REM SESSION 01\r\n" : "";
    cue += ExtraLines(spec.extraLines, "") + TextLines(spec.album, "");
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& t = spec.tracks[i];
        if (i > 0 && t.session != spec.tracks[i - 1].session) cue += "\r\nREM SESSION " + TwoDigits(t.session) + "\r\n";
        cue += "\r\nFILE \"" + FileName(spec, i) + "\" " + (t.kind == TrackKind::Audio ? "WAVE" : "BINARY") + "\r\n";
        cue += "  TRACK " + TwoDigits(std::uint32_t(i + 1)) + " " + ModeWord(t) + "\r\n";
        cue += TextLines(t.text, "    ") + ExtraLines(t.extraLines, "    ");
        // Since pregap sectors are not in the files, the sheet declares them with PREGAP, and each
        // file starts at INDEX 01 00:00:00.
        if (t.pregap > 0) cue += "    PREGAP " + Msf(t.pregap) + "\r\n";
        cue += "    INDEX 01 00:00:00\r\n";
    }
    return cue;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A track's file: stored sectors in chunks, or a sparse file of zeros.
std::string WriteTrackFile(const VirtualDisc& disc, std::size_t i) {
    const TrackSpec& t = disc.spec.tracks[i];
    const std::string path = disc.folder + "/" + FileName(disc.spec, i);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return path + ": " + std::strerror(errno);
    const bool raw = StoresRaw(t);
    // Bytes per sector in the file: 2352 for audio and raw frames, 2048 otherwise; for example,
    // 300 Mode 1 sectors without a header mode take 614,400 bytes.
    const std::uint32_t size = t.kind == TrackKind::Audio || raw ? kFrame : kUser;
    const std::uint64_t total = std::uint64_t(t.sectors) * size;
    bool ok = true;
    std::uint64_t start = 0;
    if (t.kind == TrackKind::Audio) {
        std::vector<std::uint8_t> header = testsupport::WavHeader(std::uint32_t(total));
        ok = WriteAll(fd, header.data(), header.size());
        start = header.size();
    }
    // A zero-filled track that is not raw needs no generated bytes: ftruncate extends the file
    // sparsely, and the extension reads as zeros. Raw frames still need their sync and header, so
    // they are always generated.
    if (ok && t.fill == Fill::Zeros && !raw) {
        ok = ftruncate(fd, off_t(start + total)) == 0;
    } else {
        std::vector<std::uint8_t> chunk(std::size_t(kSectorsPerChunk) * size);
        // Up to 256 sectors per write; a 1000-sector track goes out as 256, 256, 256 and 232.
        for (std::uint32_t s = 0; ok && s < t.sectors; s += kSectorsPerChunk) {
            std::uint32_t n = std::min(kSectorsPerChunk, t.sectors - s);
            for (std::uint32_t k = 0; k < n; ++k) {
                std::uint8_t* out = &chunk[std::size_t(k) * size];
                if (size == kFrame) {
                    StoredFrame(disc, i, s + k, out);
                } else {
                    UserData(t, i, s + k, out);
                }
            }
            ok = WriteAll(fd, chunk.data(), std::size_t(n) * size);
        }
    }
    if (close(fd) != 0) ok = false;
    return ok ? "" : path + ": " + std::strerror(errno);
}

std::string WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out ? "" : path + ": cannot be written";
}

// The addresses the drive gives this layout (see aspi/virtual/README.md).
std::string LayOut(VirtualDisc& disc) {
    // Gives each track its first sector (where its pregap starts) and its INDEX 01 sector. On a
    // session change, the previous session's lead-out is recorded and kSessionGap is skipped, less
    // 150 when the track brings its own pregap. For example, a session ending at 20000 followed by
    // a 150-sector pregap gives a first sector of 31250 and INDEX 01 at 31400. The last entry of
    // starts is the final lead-out.
    std::uint32_t lba = 0;
    for (std::size_t i = 0; i < disc.spec.tracks.size(); ++i) {
        const TrackSpec& t = disc.spec.tracks[i];
        if (t.sectors == 0) return "track " + std::to_string(i + 1) + " stores no sector";
        std::uint8_t before = i == 0 ? 1 : disc.spec.tracks[i - 1].session;
        // The first track must be in session 1 or 2, and each later track in the same session as
        // the one before or the next; a jump such as 1 to 3 is refused.
        if (t.session != before && t.session != before + 1) return "sessions must count up by one";
        if (t.session != before) {
            disc.sessionLeadouts.push_back(lba);
            lba += t.pregap > 0 ? kSessionGap - 150 : kSessionGap;
        }
        disc.firstSectors.push_back(lba);
        lba += t.pregap;
        disc.starts.push_back(lba);
        lba += t.sectors;
    }
    disc.sessionLeadouts.push_back(lba);
    disc.starts.push_back(lba);
    return "";
}

// The track whose pregap or stored sectors hold `lba`, or -1.
int TrackAt(const VirtualDisc& disc, std::uint32_t lba) {
    // A pregap sector belongs to the track it precedes; sectors in a gap between sessions belong
    // to no track.
    for (std::size_t i = 0; i < disc.spec.tracks.size(); ++i)
        if (lba >= disc.firstSectors[i] && lba < disc.starts[i] + disc.spec.tracks[i].sectors) return int(i);
    return -1;
}

}  // namespace

std::string WriteDisc(const DiscSpec& spec, const std::string& folder, VirtualDisc& disc) {
    // The paths are filled in before any check, so even after a failure the caller knows where the
    // disc was meant to go.
    disc = VirtualDisc{};
    disc.spec = spec;
    disc.folder = folder;
    disc.cuePath = folder + "/" + spec.name + ".cue";
    if (folder.empty()) return "no folder to write the disc into";
    if (spec.tracks.empty() || spec.tracks.size() > 99) return "a disc holds 1 to 99 tracks";
    std::string error = LayOut(disc);
    for (std::size_t i = 0; error.empty() && i < spec.tracks.size(); ++i) error = WriteTrackFile(disc, i);
    if (error.empty()) error = WriteText(disc.cuePath, CueText(spec));
    if (error.empty() && !spec.driveProfile.empty())
        error = WriteText(folder + "/" + spec.name + ".drive", spec.driveProfile);
    return error;
}

// Turns INDEX 01 addresses, plus the lead-out as the last entry, into a spec. The first track's
// pregap is its start. Where audio meets data, the later track takes a pregap out of the earlier
// track: 150 sectors before audio, 225 before data, but only if the earlier track is longer than
// that. For example, starts {0, 10000, 20000} with audio then Mode 1 give track 1 9775 sectors,
// and track 2 a 225-sector pregap and 10000 sectors. Empty or mismatched input gives an empty
// spec.
DiscSpec ExactLayout(const std::vector<std::uint32_t>& starts, const std::vector<TrackKind>& kinds, Fill fill) {
    DiscSpec spec;
    const std::size_t n = kinds.size();
    if (n == 0 || starts.size() != n + 1) return spec;
    spec.tracks.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        spec.tracks[i].kind = kinds[i];
        spec.tracks[i].fill = fill;
    }
    spec.tracks[0].pregap = starts[0];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t end = starts[i + 1];
        if (i + 1 < n && (kinds[i] == TrackKind::Audio) != (kinds[i + 1] == TrackKind::Audio)) {
            std::uint32_t gap = kinds[i + 1] == TrackKind::Audio ? 150 : 225;
            if (end - starts[i] > gap) {
                spec.tracks[i + 1].pregap = gap;
                end -= gap;
            }
        }
        spec.tracks[i].sectors = end - starts[i];
    }
    return spec;
}

std::vector<std::uint8_t> ExpectedSectors(const VirtualDisc& disc, std::uint32_t first, std::uint32_t count,
                                          SectorForm form) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(count) * (form == SectorForm::User ? kUser : kFrame));
    std::uint8_t frame[kFrame];
    // Each LBA is checked against the layout, and one that lies in no track's pregap or stored
    // sectors empties the whole result.
    for (std::uint32_t lba = first; lba < first + count; ++lba) {
        int t = TrackAt(disc, lba);
        if (t < 0) return {};  // no sector there
        const TrackSpec& spec = disc.spec.tracks[std::size_t(t)];
        if (lba < disc.starts[std::size_t(t)]) BlankFrame(spec, lba, frame);
        else StoredFrame(disc, std::size_t(t), lba - disc.starts[std::size_t(t)], frame);
        // The User form keeps only the 2048 user bytes of a data sector: from byte 24 in Mode 2
        // Form 1 (after the subheader), from byte 16 in Mode 1. Audio sectors stay whole in every
        // form.
        if (form != SectorForm::User || spec.kind == TrackKind::Audio) {
            out.insert(out.end(), frame, frame + kFrame);
        } else {
            const std::size_t at = spec.kind == TrackKind::Mode2 ? 24 : 16;
            out.insert(out.end(), frame + at, frame + at + kUser);
        }
    }
    return out;
}

std::vector<std::uint8_t> StoredTrackBytes(const VirtualDisc& disc, std::size_t track) {
    const TrackSpec& t = disc.spec.tracks.at(track);
    SectorForm form = t.kind == TrackKind::Audio   ? SectorForm::Audio
                      : t.kind == TrackKind::Mode1 ? SectorForm::User
                                                   : SectorForm::Raw;
    return ExpectedSectors(disc, disc.starts[track], t.sectors, form);
}

// ---- running ----------------------------------------------------------------

namespace {

struct Launch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string workDir;
};

// The image route hands the cue sheet to the program directly. The other route puts libDir on the
// library search path and names the cue sheet the virtual drive should serve. The caller's
// arguments and environment entries follow the ones set here.
Launch Prepare(const OrvexPaths& paths, const VirtualDisc& disc, const OrvexCall& call) {
    Launch l;
    if (call.route == DiscRoute::Image) {
        l.arguments = {paths.program, "/IMAGE=" + disc.cuePath};
    } else {
        l.arguments = {paths.program, "/SYSTEMASPI"};
        l.environment = {"LD_LIBRARY_PATH=" + paths.libDir, "ORVEX_VIRTUAL_DISC=" + disc.cuePath};
    }
    l.arguments.insert(l.arguments.end(), call.arguments.begin(), call.arguments.end());
    if (!call.commandLog.empty()) l.environment.push_back("ORVEX_VIRTUAL_LOG=" + call.commandLog);
    l.environment.insert(l.environment.end(), call.environment.begin(), call.environment.end());
    l.workDir = call.workDir.empty() ? disc.folder : call.workDir;
    return l;
}

[[noreturn]] void StartChild(const Launch& l, int inputFd, int outputFd) {
    dup2(inputFd, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    for (const std::string& entry : l.environment) putenv(const_cast<char*>(entry.c_str()));
    // Here the working folder is never empty, so a failed chdir always ends the child with 126,
    // and a failed execv with 127.
    if (chdir(l.workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : l.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ProgramRun RunOrvexWith(const OrvexPaths& paths, const VirtualDisc& disc, const OrvexCall& call) {
    Launch l = Prepare(paths, disc, call);
    return RunProgram(l.arguments, call.input, l.environment, l.workDir);
}

SignalledRun RunOrvexSignalledWith(const OrvexPaths& paths, const VirtualDisc& disc, const OrvexCall& call,
                                   const std::string& when, int signal) {
    SignalledRun result;
    ProgramRun& run = result.run;
    Launch l = Prepare(paths, disc, call);
    int inPipe[2];
    int outPipe[2];
    if (pipe(inPipe) != 0) return result;
    if (pipe(outPipe) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return result;
    }
    ssize_t written = write(inPipe[1], call.input.data(), call.input.size());
    close(inPipe[1]);
    // When the input does not fit in one write, no fork happens: child stays -1, the loop is
    // skipped and the result keeps its defaults.
    pid_t child = written == ssize_t(call.input.size()) ? fork() : -1;
    if (child == 0) StartChild(l, inPipe[0], outPipe[1]);
    close(outPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 100 ms until end of file; each round reads at most one chunk, then decides
    // whether to signal and whether the deadline has passed.
    for (bool open = child > 0; open;) {
        pollfd p{outPipe[0], POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0) {
            char chunk[4096];
            ssize_t n = read(outPipe[0], chunk, sizeof chunk);
            if (n <= 0) open = false;
            else run.output.append(chunk, std::size_t(n));
        }
        // With signalAfterOpcode set, the signal waits until the command log, read again from its
        // file each round, holds a command with that opcode.
        const bool sent =
            call.signalAfterOpcode == 0 || CountCommands(ReadCommandLog(call.commandLog), call.signalAfterOpcode) > 0;
        // The signal is sent once, on the first round where `when` appears in the output and the
        // opcode condition holds; an empty `when` is found at once.
        if (!result.signalSent && run.output.find(when) != std::string::npos && sent) {
            kill(child, signal);
            result.signalSent = true;
        }
        // After 30 seconds the child is killed and reading stops; the status then shows SIGKILL.
        if (open && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            open = false;
        }
    }
    close(outPipe[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.endedBySignal = WIFSIGNALED(status);
    }
    close(inPipe[0]);
    return result;
}

// ---- fixtures ----------------------------------------------------------------

namespace {

void MakeFixtureFolders(DiscFixture& f) {
    f.ripDir = f.dir.File("rips");
    f.cache = f.dir.File("cache");
    // Only the rips folder is created; the cache path is just a name for XDG_CACHE_HOME to point
    // at.
    if (mkdir(f.ripDir.c_str(), 0755) != 0) f.error = f.ripDir + ": " + std::strerror(errno);
}

}  // namespace

DiscFixture::DiscFixture(const DiscSpec& spec) {
    MakeFixtureFolders(*this);
    if (error.empty()) error = WriteDisc(spec, dir.path(), disc);
}

DiscFixture::DiscFixture(const DemoDisc& demo) {
    MakeFixtureFolders(*this);
    // The maker program writes the demo disc into the given folder, and its cue sheet is then
    // expected there as Demo.cue; the layout fields stay empty.
    disc.folder = dir.File("demo");
    disc.cuePath = disc.folder + "/Demo.cue";
    const ProgramRun made = RunProgram({demo.maker, disc.folder});
    if (error.empty() && made.exitStatus != 0) error = "make-demo-disc: " + made.output;
}

ProgramRun RipWith(const OrvexPaths& paths, const DiscFixture& f, const RipCall& call) {
    OrvexCall run;
    run.arguments = call.arguments;
    run.route = call.route;
    run.input = call.input;
    run.workDir = call.workDir.empty() ? f.ripDir : call.workDir;
    // Each rip gets the fixture's own cache folder; it is set before the caller's entries, so a
    // caller entry of the same name replaces it.
    run.environment = {"XDG_CACHE_HOME=" + f.cache};
    run.environment.insert(run.environment.end(), call.environment.begin(), call.environment.end());
    const OrvexPaths used{call.program.empty() ? paths.program : call.program, paths.libDir};
    return RunOrvexWith(used, f.disc, run);
}

// ---- reading back ------------------------------------------------------------

std::vector<SentCommand> ReadCommandLog(const std::string& path) {
    std::vector<SentCommand> log;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        SentCommand c;
        unsigned a = 0, t = 0, u = 0;
        int used = 0;
        // A line must start with adapter, target and LUN in hex of up to two digits, separated by
        // colons; the rest holds the command block as space-separated hex bytes. Lines that do not
        // start this way are skipped.
        if (std::sscanf(line.c_str(), "%2x:%2x:%2x%n", &a, &t, &u, &used) != 3) continue;
        c.adapter = std::uint8_t(a);
        c.target = std::uint8_t(t);
        c.lun = std::uint8_t(u);
        std::istringstream bytes(line.substr(std::size_t(used)));
        std::string hex;
        while (bytes >> hex) c.cdb.push_back(std::uint8_t(std::strtoul(hex.c_str(), nullptr, 16)));
        log.push_back(c);
    }
    return log;
}

std::size_t CountCommands(const std::vector<SentCommand>& log, std::uint8_t opcode, int format) {
    std::size_t n = 0;
    for (const SentCommand& c : log) {
        if (c.opcode() != opcode) continue;
        // A negative format counts every command with the opcode; otherwise only commands whose
        // CDB byte 2 has that value in its low four bits are counted, and blocks shorter than
        // three bytes are not.
        if (format >= 0 && (c.cdb.size() < 3 || (c.cdb[2] & 0x0F) != format)) continue;
        ++n;
    }
    return n;
}

}  // namespace vrip
