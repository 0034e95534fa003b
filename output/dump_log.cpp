/*
 * Renders a RipRecord as the plain-text dump log, ending every line with CR LF, and saves it
 * alongside the JSON form. ComposeDumpLog writes the program, start and command-line header, then
 * DriveBlock, DiscBlock, one TrackBlock per track, and closing DAT, result and exit-status lines,
 * with a blank line after each block. Every formatted line goes through Line. The exported word
 * functions here give the short texts the JSON uses, while the file-local ones give the log's
 * longer phrasing. SaveDumpLog composes both texts before it writes either file.
 */
#include "output/dump_log.h"

#include <span>
#include <utility>

#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "disc/raw_sector.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "output/dat_check.h"
#include "platform/files.h"

namespace {

// Formats into a stack buffer of kFormatBufferSize bytes, appends exactly the length FormatInto
// reports and then adds CR LF, so no line carries a terminator of its own.
template <typename... Args>
void Line(std::string& out, const char* format, const Args&... args) {
    char line[kFormatBufferSize];
    const std::size_t length = FormatInto(std::span<char>(line), format, args...);
    out.append(line, length);
    out += "\r\n";
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// The cases are tried in order: C2 in use, then a drive without C2 support, then offset-corrected
// reads, and only then the form checks. A form that was checked and did not hold gives the "do not
// hold" text. For example, with c2Supported set, no offset correction and both forms Holds, the
// text is "not supported by the drive".
const char* C2Text(const RipRecord& r) {
    if (r.c2Pointers) return "used on audio";
    if (!r.c2Supported) return "not supported by the drive";
    if (r.offsetCorrected) return "not used (offset-corrected reads)";
    const bool formFailed =
        (r.traits.c2Form != FormCheck::NotChecked && r.traits.c2Form != FormCheck::Holds) ||
        (r.traits.c2SubchannelForm != FormCheck::NotChecked && r.traits.c2SubchannelForm != FormCheck::Holds);
    return formFailed ? "not used (the drive's reads with them do not hold)" : "not supported by the drive";
}

// NotChecked gives an empty text; the callers in this file print a form only after checking that
// it is not NotChecked.
const char* FormCheckText(FormCheck check) {
    switch (check) {
    case FormCheck::Holds: return "hold";
    case FormCheck::Misplaced: return "do not hold (parts of the second sector lie elsewhere)";
    case FormCheck::Failed: return "do not hold (the read failed)";
    case FormCheck::Silent: return "not used (only silence to check them by)";
    case FormCheck::NotChecked: break;
    }
    return "";
}

// What the run found the drive to do beyond what it claims; nothing for a
// drive that did all it was asked.
void DriveTraitLines(std::string& out, const RipRecord& r) {
    const DriveTraits& t = r.traits;
    if (t.refusedCount != 0) {
        std::string names;
        // Names are joined with ", ", and the loop is also bounded by the stored array's capacity,
        // in case refusedCount is larger.
        for (std::uint8_t i = 0; i < t.refusedCount && i < kRefusedCommandCapacity; ++i) {
            char name[48];
            CommandNameText(t.refused[i], name, sizeof name);
            names += (i == 0 ? "" : ", ") + std::string(name);
        }
        Line(out, "  Refused commands    : %s", names.c_str());
    }
    if (t.withdrawnCapabilities != 0) {
        std::string claims;
        // Claims are listed in this fixed order whatever the bit values. For example, withdrawn
        // CD-DA and C2 bits give "CD-DA commands, C2 (READ CD refused)".
        const std::pair<std::uint8_t, const char*> kClaims[] = {{mmc::kCddaCommandsSupported, "CD-DA commands"},
                                                                {mmc::kRwSupported, "R-W subcode"},
                                                                {mmc::kC2PointersSupported, "C2"}};
        for (const auto& [bit, word] : kClaims)
            if ((t.withdrawnCapabilities & bit) != 0) claims += (claims.empty() ? "" : ", ") + std::string(word);
        Line(out, "  Claims taken back   : %s (READ CD refused)", claims.c_str());
    }
    if (t.shortTransfers != 0) Line(out, "  Short transfers     : %lu", t.shortTransfers);
    if (t.c2Form != FormCheck::NotChecked) Line(out, "  C2 reads            : %s", FormCheckText(t.c2Form));
    if (t.c2SubchannelForm != FormCheck::NotChecked)
        Line(out, "  C2 and P-W reads    : %s", FormCheckText(t.c2SubchannelForm));
    if (t.subchannelForm != FormCheck::NotChecked)
        Line(out, "  P-W reads           : %s", FormCheckText(t.subchannelForm));
}

// The replies of the disc analysis that were not what was asked for, and
// the modes that had to be assumed.
void DiscTraitLines(std::string& out, const RipRecord& r) {
    const DriveTraits& t = r.traits;
    if (t.fullToc == ReplyCheck::NotUsable) Line(out, "Full TOC            : not usable; taken as one session");
    if (t.cdText == ReplyCheck::NotUsable) Line(out, "CD-TEXT             : not CD-TEXT (another reply)");
    // An unchecked-CRC state takes precedence: when no pack matched, the bad-pack count is not
    // printed as well.
    if (t.cdText == ReplyCheck::Used && t.cdTextCrcUnchecked)
        Line(out, "CD-TEXT CRCs        : none of %lu packs matched; kept unchecked", t.cdTextPacks);
    else if (t.cdText == ReplyCheck::Used && t.cdTextBadCrc != 0)
        Line(out, "CD-TEXT CRCs        : %lu of %lu packs failed; dropped with the texts of their type", t.cdTextBadCrc,
             t.cdTextPacks);
    // The count is bounded by kAssumedModeCapacity, so only the stored track numbers are printed.
    for (std::uint8_t i = 0; i < t.assumedMode1Count && i < kAssumedModeCapacity; ++i)
        Line(out, "Mode assumed        : Track %02u taken as Mode 1 (READ HEADER and READ CD refused)",
             t.assumedMode1[i]);
}

void DriveBlock(std::string& out, const RipRecord& r) {
    out += "Drive\r\n";
    Line(out, "  Vendor              : %s", r.vendor);
    Line(out, "  Product             : %s", r.product);
    Line(out, "  Revision            : %s", r.revision);
    Line(out, "  Address             : %u:%u:%u", r.adapter, r.target, r.lun);
    Line(out, "  Layer               : %s", r.layer);
    // The Image line appears only when an image path was recorded.
    if (r.imagePath[0] != '\0') Line(out, "  Image               : %s", r.imagePath);
    Line(out, "  CD-DA commands      : %s", YesNo(r.cdda));
    Line(out, "  Accurate stream     : %s", YesNo(r.accurateStream));
    Line(out, "  R-W subcode         : %s", YesNo(r.rwSubcode));
    Line(out, "  C2                  : %s", C2Text(r));
    std::string speeds;
    // Speeds are separated by spaces and given an "x" suffix. For example, speeds 4, 8 and 16 give
    // "4x 8x 16x", and no speeds at all give "not reported".
    for (std::uint8_t i = 0; i < r.speedCount; ++i) speeds += (i == 0 ? "" : " ") + std::to_string(r.speeds[i]) + "x";
    Line(out, "  Read speeds         : %s", speeds.empty() ? "not reported" : speeds.c_str());
    // A selected speed of 0 means none was set, and it prints as "none".
    if (r.selectedSpeed != 0) {
        Line(out, "  Speed selected      : %ux", r.selectedSpeed);
    } else {
        Line(out, "  Speed selected      : none");
    }
    Line(out, "  Read retry count    : %u", r.retryCount);
    if (r.offsetCorrected) {
        // A positive offset gets an explicit plus sign, while zero and negative values print bare.
        // For example, 6 gives "+6" and -30 gives "-30".
        Line(out, "  Read offset         : %s%d samples, corrected", r.readOffset > 0 ? "+" : "", r.readOffset);
    } else {
        Line(out, "  Read offset         : uncorrected");
    }
    DriveTraitLines(out, r);
    out += "\r\n";
}

void DiscBlock(std::string& out, const RipRecord& r) {
    out += "TOC\r\n";
    out += r.tocListing;
    // CR LF is added only when the listing does not already end with it, so the Sessions line
    // always starts on its own line. An empty listing leaves "TOC\r\n" as the end, so nothing is
    // added.
    if (!out.ends_with("\r\n")) out += "\r\n";
    Line(out, "Sessions            : %u", r.sessions);
    if (r.identified) {
        Line(out, "Identification      : %s (%s)", r.title, r.platform);
    } else {
        Line(out, "Identification      : not identified");
    }
    DiscTraitLines(out, r);
    if (r.cdTextTitle[0] != '\0') Line(out, "CD-TEXT album title : %s", r.cdTextTitle);
    // gapSearchReads is printed only when gaps were read from the sub-channel.
    if (r.gapsRead) {
        Line(out, "Gaps                : read from the sub-channel (%lu reads)", r.gapSearchReads);
    } else {
        Line(out, "Gaps                : assumed (no sub-channel data)");
    }
    out += "\r\n";
}

const char* RereadEndText(RereadEnd end) {
    switch (end) {
    case RereadEnd::Recovered: return "recovered";
    case RereadEnd::Unreadable: return "unreadable";
    case RereadEnd::Suspicious: return "suspicious";
    case RereadEnd::FailedCheck: return "failed its check";
    }
    return "";
}

// Hash lines appear only for a hashed track, and test and copy lines only for a tested one; read
// errors, re-reads, zeroed sectors and Complete are always printed.
void TrackBlock(std::string& out, const TrackRecord& t) {
    Line(out, "Track %02u", t.number);
    Line(out, "  Type                : %s", TrackTypeText(t.modeCode));
    Line(out, "  LBA                 : %06lu to %06lu", t.firstLba, t.lastLba);
    Line(out, "  Sectors             : %lu", t.sectorCount);
    Line(out, "  Pregap              : %lu", t.pregap);
    Line(out, "  File                : %s", t.fileName);
    if (t.hashed) {
        Line(out, "  Size                : %s", std::to_string(t.fileSize).c_str());
        Line(out, "  CRC32               : %s", t.hashes.crc32);
        Line(out, "  MD5                 : %s", t.hashes.md5);
        Line(out, "  SHA-1               : %s", t.hashes.sha1);
        // The audio data CRC line appears only when that hash was filled in.
        if (t.hashes.audioCrc32[0] != '\0') Line(out, "  Audio data CRC32    : %s", t.hashes.audioCrc32);
    }
    if (t.tested) {
        Line(out, "  Test CRC32          : %08lx", t.testCrc32);
        Line(out, "  Copy CRC32          : %08lx", t.copyCrc32);
        Line(out, "  Test and copy       : %s", t.testCrc32 == t.copyCrc32 ? "OK" : "MISMATCH");
    }
    if (t.readErrors == 0) {
        Line(out, "  Read errors         : 0");
    } else {
        Line(out, "  Read errors         : %lu", t.readErrors);
        // The error list is capped at kRecordedReadErrors entries, while the count above stays the
        // full total.
        const std::uint32_t listed = t.readErrors < kRecordedReadErrors ? t.readErrors : kRecordedReadErrors;
        for (std::uint32_t i = 0; i < listed; ++i)
            Line(out, "    LBA %06lu to %06lu: sense key %02X, ASC %02X, ASCQ %02X", t.errors[i].lba,
                 t.errors[i].lba + t.errors[i].sectors - 1, t.errors[i].senseKey, t.errors[i].asc, t.errors[i].ascq);
    }
    Line(out, "  Sectors re-read     : %lu", t.sectorsReread);
    const std::uint32_t notes = t.sectorNoteCount < kRecordedSectorNotes ? t.sectorNoteCount : kRecordedSectorNotes;
    for (std::uint32_t i = 0; i < notes; ++i) {
        const SectorNote& n = t.sectorNotes[i];
        const char* end = RereadEndText(n.end);
        // A single re-read drops the plural "s", giving "after 1 re-read".
        const char* plural = n.rereads == 1 ? "" : "s";
        // A suspicious note prints flaggedBytes as a byte count, whereas a failed-check note
        // prints the low byte of the same field as fault text through RawFaultText.
        if (n.end == RereadEnd::Suspicious) {
            Line(out, "    LBA %06lu to %06lu: %s after %lu re-read%s, %lu bytes flagged", n.lba, n.lba + n.sectors - 1,
                 end, n.rereads, plural, n.flaggedBytes);
        } else if (n.end == RereadEnd::FailedCheck) {
            char faults[32];
            RawFaultText(static_cast<std::uint8_t>(n.flaggedBytes), faults, sizeof faults);
            Line(out, "    LBA %06lu to %06lu: %s (%s) after %lu re-read%s", n.lba, n.lba + n.sectors - 1, end, faults,
                 n.rereads, plural);
        } else {
            Line(out, "    LBA %06lu to %06lu: %s after %lu re-read%s", n.lba, n.lba + n.sectors - 1, end, n.rereads,
                 plural);
        }
    }
    Line(out, "  Sectors zeroed      : %lu", t.sectorsZeroed);
    if (t.failedCheckSectors != 0) Line(out, "  Failed checks       : %lu", t.failedCheckSectors);
    if (t.offsetCorrected) Line(out, "  Offset zero samples : %lu", t.offsetZeroSamples);
    if (t.datCheck != 0) Line(out, "  DAT                 : %s", DatCheckText(t.datCheck));
    Line(out, "  Complete            : %s", YesNo(t.complete));
    out += "\r\n";
}

}  // namespace

// __DATE__ is filled in by the compiler, so the program line names the build date.
const char* ProgramIdentity() { return "Orvex 1.01 (built " __DATE__ ")"; }

// nullptr for NotChecked, which the JSON writer turns into null.
const char* FormCheckWord(FormCheck check) {
    switch (check) {
    case FormCheck::Holds: return "holds";
    case FormCheck::Misplaced: return "misplaced";
    case FormCheck::Failed: return "failed";
    case FormCheck::Silent: return "silent";
    case FormCheck::NotChecked: break;
    }
    return nullptr;
}

// nullptr for NotAsked, which the JSON writer turns into null.
const char* ReplyCheckWord(ReplyCheck check) {
    switch (check) {
    case ReplyCheck::Used: return "used";
    case ReplyCheck::NotUsable: return "not_usable";
    case ReplyCheck::Failed: return "failed";
    case ReplyCheck::NotAsked: break;
    }
    return nullptr;
}

// An opcode that CommandName does not name falls back to the word "Command", giving "Command
// (NNh)" with the opcode in two hex digits.
void CommandNameText(std::uint8_t opcode, char* text, std::size_t capacity) {
    const char* name = mmc::CommandName(opcode);
    FormatInto(std::span<char>(text, capacity), "%s (%02Xh)", name != nullptr ? name : "Command", opcode);
}

// The byte is cast to DatCheck; None, and any value outside the enum, give "".
const char* DatCheckText(std::uint8_t check) {
    switch (static_cast<DatCheck>(check)) {
    case DatCheck::Verified: return "verified";
    case DatCheck::Differs: return "differs";
    case DatCheck::NotComparable: return "not comparable";
    case DatCheck::None: break;
    }
    return "";
}

const char* TrackTypeText(std::uint8_t modeCode) {
    if (modeCode == kModeAudio) return "Audio";
    return modeCode == kModeMode2Raw ? "Mode 2" : "Mode 1";
}

// Read errors and zeroed sectors are summed over all tracks. A finished rip reports "no errors"
// only when the error total is 0. A rip that did not finish is placed by its last track: "after"
// that track when it is complete, otherwise "in" it at firstLba + sectorsRead. For example,
// firstLba 15000 with 200 sectors read gives "at LBA 015200".
std::string RipResultText(const RipRecord& r) {
    std::uint32_t errors = 0;
    std::uint32_t zeroed = 0;
    for (std::uint32_t i = 0; i < r.trackCount; ++i) {
        errors += r.tracks[i].readErrors;
        zeroed += r.tracks[i].sectorsZeroed;
    }
    char text[kFormatBufferSize];
    if (r.outcome == RipOutcome::Finished) {
        if (errors == 0) {
            FormatInto(std::span<char>(text), "Rip finished: %lu tracks, no errors", r.trackCount);
        } else {
            FormatInto(std::span<char>(text), "Rip finished: %lu tracks, %lu read errors, %lu sectors zeroed",
                       r.trackCount, errors, zeroed);
        }
        return text;
    }
    const char* verb = r.outcome == RipOutcome::Aborted ? "aborted" : "failed";
    // An empty stop reason is replaced so that the sentence never ends on a bare colon.
    const char* reason = r.stopReason[0] != '\0' ? r.stopReason : "no reason was given";
    if (r.trackCount == 0) {
        FormatInto(std::span<char>(text), "Rip %s before the first track: %s", verb, reason);
        return text;
    }
    const TrackRecord& t = r.tracks[r.trackCount - 1];
    if (t.complete) {
        FormatInto(std::span<char>(text), "Rip %s after track %02u: %s", verb, t.number, reason);
    } else {
        FormatInto(std::span<char>(text), "Rip %s in track %02u at LBA %06lu: %s", verb, t.number,
                   t.firstLba + t.sectorsRead, reason);
    }
    return text;
}

std::string ComposeDumpLog(const RipRecord& r) {
    std::string out;
    Line(out, "%s", r.program);
    Line(out, "Rip started         : %s", r.started);
    Line(out, "Command line        : %s", r.commandLine);
    out += "\r\n";
    DriveBlock(out, r);
    DiscBlock(out, r);
    for (std::uint32_t i = 0; i < r.trackCount; ++i) TrackBlock(out, r.tracks[i]);
    // The DAT summary line appears only when a summary was recorded.
    if (r.datSummary[0] != '\0') Line(out, "DAT                 : %s", r.datSummary);
    Line(out, "Result              : %s", RipResultText(r).c_str());
    Line(out, "Exit status         : %d", r.exitStatus);
    return out;
}

// Both texts are composed before any file is touched. The log is written first, and a failure to
// write it returns before the JSON is attempted. Only the log's path is printed when announce is
// set.
bool SaveDumpLog(const char* baseName, const RipRecord& r, bool announce) {
    const std::string log = ComposeDumpLog(r);
    const std::string json = ComposeDumpJson(r);
    // The eight extra bytes leave room for the ".log" or ".json" suffix and the terminating NUL
    // after a base name of up to kFileNameCapacity.
    char logPath[kFileNameCapacity + 8];
    char jsonPath[kFileNameCapacity + 8];
    FormatInto(std::span<char>(logPath), "%s.log", baseName);
    FormatInto(std::span<char>(jsonPath), "%s.json", baseName);
    // An image ripped into its own folder may hold files of these names too.
    if (RefuseSourceFile(logPath) || RefuseSourceFile(jsonPath)) return false;
    if (!ReportFault(WriteImageFile(logPath, log.data(), log.size()), logPath)) return false;
    if (!ReportFault(WriteImageFile(jsonPath, json.data(), json.size()), jsonPath)) return false;
    if (announce) ConsolePrint("Save LOG: %s\r\n", logPath);
    return true;
}
