/*
 * Moves the coder's buffered stream bytes into the file as 32-bit words with their bytes reversed,
 * and feeds the stored bytes to the MD5. StreamAttach points the cursor at the start of the buffer
 * and sets limit kStreamSlack bytes before its end. StreamSpill stores the whole words and moves
 * the unfinished tail back to the front.
 */
#include "ape/output_stream.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ape {

void StreamAttach(OutputStream& stream, int fd, std::uint8_t* buffer, std::size_t capacity, Md5* md5) {
    stream.fd = fd;
    stream.buffer = buffer;
    stream.cursor = buffer;
    stream.end = buffer + capacity;
    stream.limit = stream.end - kStreamSlack;
    stream.written = 0;
    stream.md5 = md5;
    stream.error = 0;
}

// Retries after partial writes and EINTR; a write that returns 0 is reported as EIO, so the loop
// cannot spin.
static bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void StreamSpill(OutputStream& stream) {
    const std::size_t held = std::size_t(stream.cursor - stream.buffer);
    // With 10 bytes held, 8 are stored now and 2 stay behind.
    const std::size_t whole = held & ~std::size_t(3);
    std::uint8_t* p = stream.buffer;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, p + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(p + i, &word, 4);
    }
    if (whole > 0) {
        // The bytes are hashed after the reversal, and even after a failed write, so the digest
        // covers the bytes as the file should hold them.
        Md5Update(*stream.md5, p, whole);
        // After a failed write the bytes are dropped; the error is reported once the frame ends.
        if (stream.error == 0) WriteAll(stream.fd, p, whole, stream.error);
        stream.written += whole;
    }
    // The 0..3 leftover bytes start the next word, which keeps the word grid continuous across
    // spills.
    std::memmove(p, p + whole, held - whole);
    stream.cursor = p + (held - whole);
}

}  // namespace ape
