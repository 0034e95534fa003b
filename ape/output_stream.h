// The frame-data region of the file. The range coder produces bytes in stream
// order; the file holds them in 32-bit words, each word's four bytes reversed
// (the official codec keeps the stream as little-endian words filled from the
// top byte down). Frames follow each other with no gap, so the word grid is
// anchored at the first frame and a frame may start inside a word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ape/md5.h"

namespace ape {

struct OutputStream {
    int fd;
    std::uint8_t* buffer;   // stream-order bytes not yet in the file
    std::uint8_t* cursor;   // where the next byte goes
    std::uint8_t* limit;    // past this a coder must spill before its next value
    std::uint8_t* end;      // end of the buffer
    std::uint64_t written;  // stream bytes already in the file
    Md5* md5;               // takes the bytes as they are stored
    int error;              // first write error (errno), 0 when none
};

// Room a coder may fill between two checks against `limit`.
constexpr std::size_t kStreamSlack = 256;

void StreamAttach(OutputStream& stream, int fd, std::uint8_t* buffer, std::size_t capacity, Md5* md5);

// Stores every whole word held so far; the 0..3 bytes of an unfinished word stay.
void StreamSpill(OutputStream& stream);

// Total stream bytes produced, stored or not.
inline std::uint64_t StreamPosition(const OutputStream& stream) {
    return stream.written + std::uint64_t(stream.cursor - stream.buffer);
}

}  // namespace ape
