// The frame is written over the placeholder frame LAME left at the start of
// the audio, through the platform's functions for files the run has written.
#include "lame/vbr_header.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "lame/lame_enc.h"
#include "platform/files.h"
#include "platform/written_files.h"

namespace {

// The largest Layer III frame is 1441 bytes.
struct PendingTag {
    std::size_t size;
    std::array<unsigned char, 2048> bytes;
};
PendingTag pendingTag{};

bool FrameSyncAt(int fd, std::uint64_t offset) {
    unsigned char header[2];
    if (!ReadFileBytesAt(fd, offset, header, sizeof header)) return false;
    return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0;
}

// Where the audio frames start: after an ID3v2 tag, if the file has one.
std::uint64_t AudioStart(int fd) {
    unsigned char id3[10];
    if (!ReadFileBytesAt(fd, 0, id3, sizeof id3) || std::memcmp(id3, "ID3", 3) != 0) return 0;
    const std::uint64_t body = (std::uint64_t{id3[6] & 0x7Fu} << 21) | (std::uint64_t{id3[7] & 0x7Fu} << 14) |
                               (std::uint64_t{id3[8] & 0x7Fu} << 7) | std::uint64_t{id3[9] & 0x7Fu};
    return body + 10;
}

BE_ERR WriteTagFrame(int fd, const unsigned char* frame, std::size_t size) {
    const std::uint64_t start = AudioStart(fd);
    // The placeholder has the frame's size: a frame starts where it starts and
    // another one (or the end of the file) right after it.
    std::uint64_t fileSize = 0;
    if (!WrittenFileSize(fd, fileSize) || !FrameSyncAt(fd, start)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const std::uint64_t next = start + size;
    if (next > fileSize || (next < fileSize && !FrameSyncAt(fd, next))) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return RewriteFileBytes(fd, start, frame, size) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

}  // namespace

void lame::KeepTagFrame(Handle handle, bool wanted) {
    // The file is finished only after the stream is closed, so the frame that
    // describes it is taken then and kept past the LAME state.
    pendingTag.size = 0;
    if (!wanted) return;
    const std::size_t size =
        Function<LametagFn>(kGetLametagFrame)(handle, pendingTag.bytes.data(), pendingTag.bytes.size());
    pendingTag.size = size <= pendingTag.bytes.size() ? size : 0;
}

BE_ERR beWriteVBRHeader(const char* lpszFileName) {
    const std::size_t size = pendingTag.size;
    pendingTag.size = 0;
    if (size == 0 || lpszFileName == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The file the rip has just written: a link, a second name of a file or
    // anything but a regular file at that name now is left alone.
    const int fd = OpenWrittenFile(lpszFileName);
    if (fd < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const BE_ERR result = WriteTagFrame(fd, pendingTag.bytes.data(), size);
    if (!CloseWrittenFile(fd)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return result;
}
