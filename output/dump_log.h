// The dump log "<base>.log" (plain text, CR LF lines) and its twin
// "<base>.json" for programs: one record of a rip, written beside the cue sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/rip_record.h"

// The record's program line, e.g. "Orvex 1.01 (built Dec 13 2026)".
const char* ProgramIdentity();
// "verified", "differs" or "not comparable"; "" for a track not checked.
const char* DatCheckText(std::uint8_t check);
// "Audio", "Mode 1" or "Mode 2".
const char* TrackTypeText(std::uint8_t modeCode);
// The result line: "Rip finished: N tracks, no errors", or what failed and where.
std::string RipResultText(const RipRecord& r);

// The drive traits in a word, as the JSON gives them: "holds", "misplaced",
// "failed", "silent"; "used", "not_usable", "failed"; nullptr when the form
// was not checked or the reply not asked for.
const char* FormCheckWord(FormCheck check);
const char* ReplyCheckWord(ReplyCheck check);
// "READ CD (BEh)" for an opcode, written into text.
void CommandNameText(std::uint8_t opcode, char* text, std::size_t capacity);

std::string ComposeDumpLog(const RipRecord& r);
// The same facts as one JSON object (field names documented in the README).
std::string ComposeDumpJson(const RipRecord& r);

// Writes "<baseName>.log" and "<baseName>.json" in the current folder, then
// prints "Save LOG: <baseName>.log" when announce is set. False after the
// message of the file that could not be written.
bool SaveDumpLog(const char* baseName, const RipRecord& r, bool announce);
