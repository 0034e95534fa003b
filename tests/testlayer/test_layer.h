// A scriptable ASPI layer for tests: it records every request block it is
// given and answers from a script (status, target status, sense, data, and
// whether the answer comes at once, later from another thread, or never).
// The script comes from the file named by ORVEX_TEST_LAYER_SCRIPT when the
// layer is loaded; tests in the same process may also change it through
// TestLayerControl (found with dlsym).
#pragma once

#include <atomic>
#include <cstdint>

#include "aspi/abi.h"

namespace testlayer {

enum class Completion : std::uint8_t {
    Posted,     // answered 0 (pending) with the block already complete and the notice signalled
    Immediate,  // answered with the final status, no notice
    Late,       // answered 0; another thread completes the block after a delay
    Never,      // answered 0 and never completed (until aborted)
};

constexpr int kMaxDevices = 48;
constexpr int kMaxAnswers = 64;
constexpr int kMaxRecords = 512;
constexpr int kAnswerDataSize = 1200;
constexpr int kRecordedDataOut = 64;

struct Device {
    std::uint8_t adapter, target, lun;
    std::uint8_t type;         // peripheral device type answered to the query
    std::uint8_t letter;       // byte 11 of the query block
    std::uint8_t queryStatus;  // status of the device-type query
    char inquiry[29];          // vendor, product and revision of the INQUIRY reply
};

struct Answer {
    bool anyOpcode;
    std::uint8_t opcode;
    bool anyAddress;
    std::uint8_t adapter, target, lun;
    int times;  // how many requests it answers; -1: all of them
    std::uint8_t status;
    std::uint8_t hostStatus;
    std::uint8_t targetStatus;
    std::uint8_t sense[16];
    std::uint16_t dataLength;
    std::uint8_t data[kAnswerDataSize];
    std::uint32_t fillLength;  // after data, bytes up to this length are fillByte
    std::uint8_t fillByte;
    Completion completion;
    std::uint32_t delayMilliseconds;
};

// One execute request as it arrived, before the layer touched it.
struct Record {
    aspi::SRB_ExecSCSICmd block;
    std::uint8_t dataOut[kRecordedDataOut];
};

struct Control {
    std::uint32_t supportInfo;  // GetASPI32SupportInfo's answer
    bool refuseAborts;          // answer abort requests with SS_INVALID_CMD
    int deviceCount;
    Device devices[kMaxDevices];
    int answerCount;
    Answer answers[kMaxAnswers];
    int recordCount;
    Record records[kMaxRecords];
    int queryCount;  // device-type queries received
    std::atomic<int> abortsHonoured;
    std::atomic<int> abortsRefused;
    std::atomic<int> lateCompletions;  // late answers written into their blocks
};

}  // namespace testlayer

using TestLayerControlFn = testlayer::Control* (*)();
