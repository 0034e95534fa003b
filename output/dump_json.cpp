/*
 * Turns a RipRecord into one JSON object, indented by two spaces, with keys kept in insertion
 * order by nlohmann's ordered_json, so the output follows the order in which the fields are set
 * below. ComposeDumpJson builds the drive object, adds the drive traits, adds one object per track
 * from TrackObject, and then sets the top-level keys. The word helpers it shares with the log,
 * such as FormCheckWord, ReplyCheckWord, CommandNameText, DatCheckText and RipResultText, keep the
 * two records in agreement. A fact that is absent is written as JSON null rather than left out, so
 * every key appears in every dump.
 */
#include <nlohmann/json.hpp>

#include <span>

#include "aspi/mmc_reply.h"
#include "aspi/utf8.h"
#include "disc/raw_sector.h"
#include "frame/format.h"
#include "output/dump_log.h"

using Json = nlohmann::ordered_json;

namespace {

// FormCheckWord and ReplyCheckWord return nullptr for an unchecked form or an unasked reply; this
// turns that into JSON null instead of building a string from a null pointer.
Json WordOrNull(const char* word) { return word != nullptr ? Json(word) : Json(nullptr); }

// The drive's identity is ISO 8859-1, as the drive gave it: every byte is
// the code point of its value.
std::string Utf8OfLatin1(const char* latin1) {
    std::string out;
    // Because each byte is taken as its own code point, bytes from 0x80 up become two UTF-8 bytes,
    // while ASCII passes through unchanged.
    utf8::AppendLatin1(out, latin1);
    return out;
}

// Every other text of the record is UTF-8, byte for byte the names on disk,
// in the log and in the cue sheet.
Json TextOrNull(const char* text) { return text[0] != '\0' ? Json(text) : nullptr; }

// Lower-case hex of 8 digits, as the track hashes are given.
std::string CrcText(std::uint32_t crc) {
    // Nine bytes hold the eight hex digits and the terminating NUL.
    char text[9];
    // Zero-padding keeps the width fixed, so a CRC of 0xABC comes out as "00000abc".
    FormatInto(std::span<char>(text), "%08lx", crc);
    return text;
}

// Any code other than audio or raw Mode 2 is reported as mode1, so an unknown code lands there
// instead of being rejected.
const char* TrackTypeKey(std::uint8_t modeCode) {
    if (modeCode == kModeAudio) return "audio";
    return modeCode == kModeMode2Raw ? "mode2" : "mode1";
}

// When the track was not hashed, size and the four hash fields are null; test_crc32 and copy_crc32
// are null unless the track was tested. A hashed track whose hash string is empty also gives null
// through TextOrNull.
Json TrackObject(const TrackRecord& t) {
    Json track = {
        {"number", t.number},
        {"type", TrackTypeKey(t.modeCode)},
        {"first_lba", t.firstLba},
        {"last_lba", t.lastLba},
        {"sectors", t.sectorCount},
        {"pregap", t.pregap},
        {"file", t.fileName},
        {"size", t.hashed ? Json(t.fileSize) : Json(nullptr)},
        {"crc32", t.hashed ? TextOrNull(t.hashes.crc32) : nullptr},
        {"md5", t.hashed ? TextOrNull(t.hashes.md5) : nullptr},
        {"sha1", t.hashed ? TextOrNull(t.hashes.sha1) : nullptr},
        {"audio_crc32", t.hashed ? TextOrNull(t.hashes.audioCrc32) : nullptr},
        {"test_crc32", t.tested ? Json(CrcText(t.testCrc32)) : Json(nullptr)},
        {"copy_crc32", t.tested ? Json(CrcText(t.copyCrc32)) : Json(nullptr)},
    };
    Json errors = Json::array();
    // The record stores at most kRecordedReadErrors entries, so the list is capped there while
    // read_error_count keeps the full total. For example, a track with more errors than the cap
    // lists fewer entries than its count.
    const std::uint32_t listed = t.readErrors < kRecordedReadErrors ? t.readErrors : kRecordedReadErrors;
    for (std::uint32_t i = 0; i < listed; ++i)
        errors.push_back({{"lba", t.errors[i].lba},
                          {"sectors", t.errors[i].sectors},
                          {"sense_key", t.errors[i].senseKey},
                          {"asc", t.errors[i].asc},
                          {"ascq", t.errors[i].ascq}});
    track["read_error_count"] = t.readErrors;
    track["read_errors"] = std::move(errors);
    track["sectors_reread"] = t.sectorsReread;
    track["sectors_zeroed"] = t.sectorsZeroed;
    Json rereads = Json::array();
    // Sector notes are capped the same way: rereads lists at most kRecordedSectorNotes entries,
    // and reread_count keeps the full sectorNoteCount.
    const std::uint32_t notes = t.sectorNoteCount < kRecordedSectorNotes ? t.sectorNoteCount : kRecordedSectorNotes;
    for (std::uint32_t i = 0; i < notes; ++i) {
        const SectorNote& n = t.sectorNotes[i];
        // Any end other than the three named ones is written as failed_check.
        const char* end = n.end == RereadEnd::Recovered    ? "recovered"
                          : n.end == RereadEnd::Unreadable ? "unreadable"
                          : n.end == RereadEnd::Suspicious ? "suspicious"
                                                           : "failed_check";
        // For a failed-check note, the low byte of flaggedBytes goes through RawFaultText into
        // checks_failed, and c2_flagged_bytes is written as 0. For every other end, checks_failed
        // is null.
        const bool failedCheck = n.end == RereadEnd::FailedCheck;
        char faults[32];
        RawFaultText(static_cast<std::uint8_t>(n.flaggedBytes), faults, sizeof faults);
        rereads.push_back({{"lba", n.lba},
                           {"sectors", n.sectors},
                           {"rereads", n.rereads},
                           {"end", end},
                           {"c2_flagged_bytes", failedCheck ? 0 : n.flaggedBytes},
                           {"checks_failed", failedCheck ? Json(faults) : Json(nullptr)}});
    }
    track["reread_count"] = t.sectorNoteCount;
    track["rereads"] = std::move(rereads);
    track["suspicious_sectors"] = t.suspiciousSectors;
    track["failed_check_sectors"] = t.failedCheckSectors;
    // offset_zero_samples is null when offset correction was off. dat is null when datCheck is 0,
    // meaning the track was not compared with a DAT.
    track["offset_zero_samples"] = t.offsetCorrected ? Json(t.offsetZeroSamples) : Json(nullptr);
    track["dat"] = t.datCheck != 0 ? Json(DatCheckText(t.datCheck)) : Json(nullptr);
    track["complete"] = t.complete;
    return track;
}

}  // namespace

// The drive object is built first, and the top-level keys are then assigned one by one, so the
// ordered output keeps this sequence. The trailing newline ends the file with a line break.
std::string ComposeDumpJson(const RipRecord& r) {
    Json speeds = Json::array();
    for (std::uint8_t i = 0; i < r.speedCount; ++i) speeds.push_back(r.speeds[i]);
    Json drive = {
        {"vendor", Utf8OfLatin1(r.vendor)},
        {"product", Utf8OfLatin1(r.product)},
        {"revision", Utf8OfLatin1(r.revision)},
        {"adapter", r.adapter},
        {"target", r.target},
        {"lun", r.lun},
        {"layer", r.layer},
        {"image", TextOrNull(r.imagePath)},
        {"cdda", r.cdda},
        {"accurate_stream", r.accurateStream},
        {"rw_subcode", r.rwSubcode},
        {"c2_pointers", r.c2Pointers},
        {"c2_supported", r.c2Supported},
        {"read_speeds", std::move(speeds)},
        {"selected_speed", r.selectedSpeed != 0 ? Json(r.selectedSpeed) : Json(nullptr)},
        {"retry_count", r.retryCount},
        {"read_offset", r.offsetCorrected ? Json(r.readOffset) : Json(nullptr)},
        {"cache_not_emptied", r.cacheNotEmptied},
        {"cache_kb", r.cacheNotEmptied != 0 ? Json(r.cacheKb) : Json(nullptr)},
    };
    const DriveTraits& t = r.traits;
    Json refused = Json::array();
    // The count is also bounded by kRefusedCommandCapacity, so a refusedCount above the stored
    // array's size cannot read past its end.
    for (std::uint8_t i = 0; i < t.refusedCount && i < kRefusedCommandCapacity; ++i) {
        char name[48];
        CommandNameText(t.refused[i], name, sizeof name);
        refused.push_back(name);
    }
    Json withdrawn = Json::array();
    // Each withdrawn capability bit becomes one word; any bit outside these three is not reported.
    if ((t.withdrawnCapabilities & mmc::kCddaCommandsSupported) != 0) withdrawn.push_back("cdda");
    if ((t.withdrawnCapabilities & mmc::kRwSupported) != 0) withdrawn.push_back("rw_subcode");
    if ((t.withdrawnCapabilities & mmc::kC2PointersSupported) != 0) withdrawn.push_back("c2");
    drive["refused_commands"] = std::move(refused);
    drive["withdrawn_capabilities"] = std::move(withdrawn);
    drive["short_transfers"] = t.shortTransfers;
    drive["read_forms"] = {{"c2", WordOrNull(FormCheckWord(t.c2Form))},
                           {"c2_subchannel", WordOrNull(FormCheckWord(t.c2SubchannelForm))},
                           {"subchannel", WordOrNull(FormCheckWord(t.subchannelForm))}};
    Json assumed = Json::array();
    for (std::uint8_t i = 0; i < t.assumedMode1Count && i < kAssumedModeCapacity; ++i)
        assumed.push_back(t.assumedMode1[i]);
    Json tracks = Json::array();
    for (std::uint32_t i = 0; i < r.trackCount; ++i) tracks.push_back(TrackObject(r.tracks[i]));
    // Any outcome other than Finished or Aborted is written as failed.
    const char* outcome = r.outcome == RipOutcome::Finished  ? "finished"
                          : r.outcome == RipOutcome::Aborted ? "aborted"
                                                             : "failed";
    Json dump;
    dump["program"] = r.program;
    dump["started"] = r.started;
    dump["command_line"] = r.commandLine;
    dump["drive"] = std::move(drive);
    dump["toc"] = r.tocListing;
    dump["sessions"] = r.sessions;
    dump["identified"] = r.identified;
    dump["gapsRead"] = r.gapsRead;
    // gaps_q tells whether the gaps came from the formatted or the raw Q sub-channel, and is null
    // when gaps were not read.
    dump["gaps_q"] = r.gapsRead ? Json(r.gapsFromFormattedQ ? "formatted" : "raw") : Json(nullptr);
    dump["gaps_guessed"] = r.gapBoundariesGuessed;
    dump["full_toc"] = WordOrNull(ReplyCheckWord(t.fullToc));
    dump["cd_text"] = {{"reply", WordOrNull(ReplyCheckWord(t.cdText))},
                       {"packs", t.cdTextPacks},
                       {"bad_crc_packs", t.cdTextBadCrc},
                       {"crc_unchecked", t.cdTextCrcUnchecked}};
    dump["assumed_mode1_tracks"] = std::move(assumed);
    // title and platform are null unless the disc was identified, even if the strings hold text.
    dump["title"] = r.identified ? TextOrNull(r.title) : nullptr;
    dump["platform"] = r.identified ? TextOrNull(r.platform) : nullptr;
    dump["cd_text_title"] = TextOrNull(r.cdTextTitle);
    dump["tracks"] = std::move(tracks);
    dump["dat"] = TextOrNull(r.datSummary);
    dump["outcome"] = outcome;
    dump["stop_reason"] = TextOrNull(r.stopReason);
    // This is the same sentence as the log's Result line, so both records state the outcome
    // identically.
    dump["result"] = RipResultText(r);
    dump["exit_status"] = r.exitStatus;
    // The record's texts are UTF-8 by construction; should one not be, its
    // bad bytes are shown as U+FFFD rather than ending the program.
    return dump.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
