// End-to-end runs of the built program against the virtual drive: a disc
// described as a list of tracks is written as a cue sheet with its track files
// (deterministic content) into a scratch folder, and orvex is run with
// /SYSTEMASPI on it (or, by the Image route, with /IMAGE= on its cue sheet). The test knows every address of the layout
// and the bytes every sector holds, so it can check TOC listings and ripped files exactly.
//
// Each test target names the program and the layer's folder itself:
//   target_compile_definitions(t PRIVATE ORVEX_BIN="$<TARGET_FILE:orvex>"
//                                        ORVEX_LIB_DIR="$<TARGET_FILE_DIR:aspi_virtual>")
//   add_dependencies(t orvex aspi_virtual)
// which makes BuiltOrvex() (and the RunOrvex overloads using it) available.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/console_text.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_files.h"

namespace vrip {

using testsupport::Between;
using testsupport::Count;
using testsupport::From;
using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::ScratchDir;

enum class TrackKind : std::uint8_t {
    Audio,  // WAVE file of 16-bit stereo PCM
    Mode1,  // ISO file of 2048-byte sectors (MODE1/2048), unless headerMode asks for raw frames
    Mode2,  // raw 2352-byte Mode 2 Form 1 frames (MODE2/2352)
};

enum class Fill : std::uint8_t {
    Pattern,  // pseudo-random bytes, different for every track
    Tone,     // audio: a quiet triangle wave (compresses like music); data: as Pattern
    Zeros,    // all zero, written as a sparse file: long discs cost no disk space
};

// CD-TEXT of the disc or of a track: each non-empty field becomes its cue line
// (TITLE, PERFORMER, SONGWRITER, REM COMPOSER, REM ARRANGER, REM MESSAGE).
// Texts must not hold a double quote.
struct CueTexts {
    std::string title, performer, songwriter, composer, arranger, message;
};

struct TrackSpec {
    TrackKind kind = TrackKind::Audio;
    std::uint32_t sectors = 1;  // stored in the track's file; at least 1
    std::uint32_t pregap = 0;   // sectors before INDEX 01 that take LBAs but are not stored (PREGAP)
    std::uint8_t session = 1;   // 1, or one more than the previous track's
    // Mode 1 tracks only: a value 0-255 stores raw frames (MODE1/2352) whose
    // header carries this mode byte (byte 15) instead of 1; -1 stores an ISO.
    int headerMode = -1;
    Fill fill = Fill::Pattern;
    CueTexts text;
    std::string extraLines;  // more cue lines inside the track (e.g. "ISRC JPXX01234567"), CR LF separated
};

struct DiscSpec {
    std::string name = "Disc";  // cue sheet "<name>.cue", profile "<name>.drive", files "NN <name>.ext"
    std::vector<TrackSpec> tracks;
    CueTexts album;
    std::string extraLines;    // more disc-level cue lines (CATALOG, REM UPC, REM GENRE ...)
    std::string driveProfile;  // text of the drive profile; empty: none
};

// The image as written, and the layout the virtual drive serves it with.
struct VirtualDisc {
    DiscSpec spec;
    std::string folder;
    std::string cuePath;
    std::vector<std::uint32_t> starts;           // TOC address (INDEX 01) of each track, then the disc's lead-out
    std::vector<std::uint32_t> firstSectors;     // first LBA of each track's pregap (= starts[i] without one)
    std::vector<std::uint32_t> sessionLeadouts;  // lead-out of each CD session
    std::uint32_t leadout() const { return starts.back(); }
};

// Writes the cue sheet, the track files and the profile into `folder` (which
// must exist) and fills `disc`. Returns "" on success, else what went wrong:
//   ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
std::string WriteDisc(const DiscSpec& spec, const std::string& folder, VirtualDisc& disc);

// A single-session disc whose TOC is exactly `starts` (track 1 first, then the
// lead-out), track i of kinds[i]. Track 1's address is its PREGAP; a change of
// kind declares the usual gap as the next track's PREGAP (225 sectors before
// data, 150 before audio) when the track before it stays at least one sector,
// so the stored sectors of each track are what a rip of it cuts out.
DiscSpec ExactLayout(const std::vector<std::uint32_t>& starts, const std::vector<TrackKind>& kinds,
                     Fill fill = Fill::Zeros);

// Sector forms a reader can ask for.
enum class SectorForm : std::uint8_t {
    Audio,  // 2352 bytes of CD-DA
    User,   // the 2048 user bytes of a data sector (READ(10), mode code 1)
    Raw,    // the whole 2352-byte frame of a data sector (mode codes 2 and 3)
};

// What the drive serves for LBAs [first, first + count) in that form: stored
// sectors as written, pregaps as silence or blank sectors of their track's
// mode. A ripped track file (without a WAV header) must equal this.
std::vector<std::uint8_t> ExpectedSectors(const VirtualDisc& disc, std::uint32_t first, std::uint32_t count,
                                          SectorForm form);
// The stored sectors of track i (from 0) in the form a rip writes them by default.
std::vector<std::uint8_t> StoredTrackBytes(const VirtualDisc& disc, std::size_t track);

// The program and the folder holding the virtual layer (libwnaspi32.so).
struct OrvexPaths {
    std::string program;
    std::string libDir;
};

// How the program reaches the disc: the virtual layer as the system layer
// (/SYSTEMASPI, ORVEX_VIRTUAL_DISC and LD_LIBRARY_PATH), or the disc image
// handed over with /IMAGE= (the layer the program carries; neither variable).
enum class DiscRoute : std::uint8_t { SystemAspi, Image };

struct OrvexCall {
    std::vector<std::string> arguments;  // after the program name; /SYSTEMASPI or /IMAGE= is put first
    DiscRoute route = DiscRoute::SystemAspi;
    std::string input;                     // standard input, which then ends
    std::string workDir;                   // current folder of the run; empty: the disc's folder
    std::vector<std::string> environment;  // more "NAME=value" entries
    std::string commandLog;                // when set, ORVEX_VIRTUAL_LOG names this file
    // Signalled runs only: the signal also waits until the command log holds a
    // command with this opcode (0: it does not), so a signal meant for a
    // command the drive is answering never arrives before the command is sent.
    std::uint8_t signalAfterOpcode = 0;
};

// Runs orvex on the disc (ORVEX_VIRTUAL_DISC = its cue sheet, LD_LIBRARY_PATH =
// the layer's folder).
ProgramRun RunOrvexWith(const OrvexPaths& paths, const VirtualDisc& disc, const OrvexCall& call);

// The same, but sends `signal` to the program once its output holds `when`.
// A run that has not ended 30 s later is killed (exit status 128 + 9).
struct SignalledRun {
    ProgramRun run;  // exitStatus is 128 + signal number also when a signal ended it
    bool signalSent = false;
    bool endedBySignal = false;  // the process did not exit: a signal ended it (no cleanup ran)
};
SignalledRun RunOrvexSignalledWith(const OrvexPaths& paths, const VirtualDisc& disc, const OrvexCall& call,
                                   const std::string& when, int signal);

// One command the drive received, from the ORVEX_VIRTUAL_LOG file.
struct SentCommand {
    std::uint8_t adapter = 0, target = 0, lun = 0;
    std::vector<std::uint8_t> cdb;
    std::uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};
std::vector<SentCommand> ReadCommandLog(const std::string& path);
// How many commands had this opcode; for READ TOC (43h) `format` (byte 2,
// low nibble) narrows it when 0-15.
std::size_t CountCommands(const std::vector<SentCommand>& log, std::uint8_t opcode, int format = -1);

// The demo disc, as the built demo maker (make-demo-disc) writes it.
struct DemoDisc {
    std::string maker;  // the maker's path
};

// A disc written into a scratch folder of its own, with a folder beside it
// for the rips (the current folder of a run: the image folder is made in it)
// and one for the private folder (XDG_CACHE_HOME) of every run on it.
struct DiscFixture {
    ScratchDir dir;
    VirtualDisc disc;
    std::string ripDir;
    std::string cache;
    std::string error;  // what went wrong writing the disc; empty when it is there
    explicit DiscFixture(const DiscSpec& spec);
    explicit DiscFixture(const DemoDisc& demo);  // disc.spec stays empty
    std::string ImageFile(const std::string& folder, const std::string& name) const {
        return ripDir + "/" + folder + "/" + name;
    }
};

// A run on a fixture's disc.
struct RipCall {
    std::vector<std::string> arguments;  // after the program name; /SYSTEMASPI or /IMAGE= is put first
    DiscRoute route = DiscRoute::SystemAspi;
    std::vector<std::string> environment;  // more "NAME=value" entries than XDG_CACHE_HOME
    std::string program;                   // empty: the program of the paths (a test build of it otherwise)
    std::string workDir;                   // empty: the fixture's rip folder
    std::string input;                     // standard input, which then ends
};
ProgramRun RipWith(const OrvexPaths& paths, const DiscFixture& f, const RipCall& call);

#if defined(ORVEX_BIN) && defined(ORVEX_LIB_DIR)
inline OrvexPaths BuiltOrvex() { return OrvexPaths{ORVEX_BIN, ORVEX_LIB_DIR}; }
inline ProgramRun RunOrvex(const VirtualDisc& disc, const OrvexCall& call) {
    return RunOrvexWith(BuiltOrvex(), disc, call);
}
inline ProgramRun RunOrvex(const VirtualDisc& disc, const std::vector<std::string>& arguments,
                           const std::string& input = "") {
    OrvexCall call;
    call.arguments = arguments;
    call.input = input;
    return RunOrvexWith(BuiltOrvex(), disc, call);
}
inline ProgramRun Rip(const DiscFixture& f, const RipCall& call) { return RipWith(BuiltOrvex(), f, call); }
inline ProgramRun Rip(const DiscFixture& f, const std::vector<std::string>& arguments) {
    RipCall call;
    call.arguments = arguments;
    return RipWith(BuiltOrvex(), f, call);
}
inline SignalledRun RunOrvexSignalled(const VirtualDisc& disc, const OrvexCall& call, const std::string& when,
                                      int signal) {
    return RunOrvexSignalledWith(BuiltOrvex(), disc, call, when, signal);
}
#endif

}  // namespace vrip
