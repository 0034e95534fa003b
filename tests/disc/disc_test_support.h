// Shared pieces of the disc analysis tests: output capture, typed input, a
// recorded drive behind the disc commands, and TOC reply builders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disc/disc_commands.h"
#include "disc/toc.h"
#include "tests/support/stdio_capture.h"

using testsupport::StdinFeed;
using testsupport::StdoutCapture;

// A drive that answers the disc commands from prepared replies and records
// what it was asked.
struct RecordedDrive {
    std::vector<std::uint8_t> tocReply, msfReply, fullTocReply, cdTextReply;
    std::uint8_t tocStatus = 1, msfStatus = 1, fullTocStatus = 1, cdTextStatus = 1;
    std::map<std::uint32_t, std::uint8_t> headerModes;  // LBA -> mode byte; absent: READ HEADER fails
    std::map<std::uint32_t, std::uint8_t> rawModes;     // LBA -> byte 15 of the raw sector; absent: fails
    std::set<std::uint32_t> userDataReadable;           // LBAs READ(10) reads; others fail
    std::set<std::uint8_t> refusedOpcodes;              // commands whose failures are refusals
    std::uint8_t failedReadStatus = 4;
    // Sub-channel reads: fills 96 bytes of raw P-W for the LBA and returns the
    // status; none set: every such read fails.
    std::function<std::uint8_t(std::uint32_t lba, std::uint8_t* pw)> subchannel;
    std::uint32_t subchannelReads = 0;
    std::vector<std::string> commands;
};

// Binds the disc commands to drive for the life of the object.
class DriveBinding {
public:
    explicit DriveBinding(RecordedDrive& drive);
    ~DriveBinding();

private:
    DiscCommands saved_;
};

// Status 4 (with "sense") gives this text; statuses without a text give the fallback.
constexpr const char* kRecordedSenseText = "Recorded sense text";

struct TrackSpec {
    std::uint32_t lba;
    bool data;
};

// READ TOC format 0 replies, LBA and MSF form, for tracks numbered from first.
std::vector<std::uint8_t> TocReply(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut);
std::vector<std::uint8_t> MsfReply(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut);
// A TocBuffer as ReadToc leaves it (host-order LBAs), mode codes still 0.
TocBuffer ConvertedToc(std::uint8_t first, const std::vector<TrackSpec>& tracks, std::uint32_t leadOut);
