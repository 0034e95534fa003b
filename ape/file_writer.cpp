/*
 * Drives one output file through its lifetime for a single compressor. WriterStart checks the
 * format and arguments, sizes the seek table from the announced audio size, creates the file and
 * writes provisional records, a zeroed seek table and any stored WAV header. WriterAddData gathers
 * PCM into whole frames and encodes each one after the lead-in. WriterFinish encodes the partial
 * last frame, pads the stream, appends the terminating data, and rewrites the records and seek
 * table in place with the real counts and the MD5. Any failure after the file is open goes through
 * Fail, which closes the file as it stands and clears started, so AddData and Finish return
 * ERROR_UNDEFINED until the next start.
 */
#include "ape/file_writer.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/image_file.h"

namespace ape {
namespace {

constexpr std::size_t kStreamBufferBytes = 256 * 1024;
constexpr std::uint32_t kBytesPerBlock = 4;  // 16-bit stereo

std::uint8_t* AllocateAligned(std::size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up
    // (100 becomes 128). Only the requested bytes are zeroed.
    void* p = std::aligned_alloc(64, (bytes + 63) & ~std::size_t(63));
    if (p) std::memset(p, 0, bytes);
    return static_cast<std::uint8_t*>(p);
}

bool WriteAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        // pwrite at an explicit offset leaves the file position alone. A short write moves on and
        // continues, EINTR is retried, and a write of zero bytes counts as failure so the loop
        // cannot spin forever.
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool Grow(std::uint8_t*& buffer, std::size_t& capacity, std::size_t needed) {
    // Old contents are not carried over. The old buffer is freed only once the new one exists, so
    // on failure both buffer and capacity stay as they were, and capacity never shrinks.
    if (capacity >= needed) return true;
    std::uint8_t* bigger = AllocateAligned(needed);
    if (!bigger) return false;
    std::free(buffer);
    buffer = bigger;
    capacity = needed;
    return true;
}

// Ends the current file where it stands (after a failure or a new start).
void Abandon(ApeWriter& w) {
    // Only an open file is closed, and its records keep their provisional values.
    if (w.started) ::close(w.fd);
    w.started = false;
    w.fd = -1;
}

int Fail(ApeWriter& w, int code) {
    Abandon(w);
    return code;
}

// The checks run in this order, and the first one that fails decides the code: null, PCM at 16
// bits, two channels, a nonzero rate, and a block align of 4.
int CheckFormat(const mac::WAVEFORMATEX* format) {
    if (!format) return mac::ERROR_BAD_PARAMETER;
    if (format->wFormatTag != mac::WAVE_FORMAT_PCM || format->wBitsPerSample != 16)
        return mac::ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH;
    if (format->nChannels != 2) return mac::ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT;
    if (format->nSamplesPerSec == 0) return mac::ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE;
    if (format->nBlockAlign != kBytesPerBlock) return mac::ERROR_BAD_PARAMETER;
    return mac::ERROR_SUCCESS;
}

// Seek entries reserved for an announced size; an unknown size reserves for 4 GiB.
std::uint32_t SeekEntriesFor(int maxAudioBytes, std::uint32_t blocksPerFrame) {
    // For 1,000,000 announced bytes at 73728 blocks per frame, there are 250000 blocks, which
    // gives 3 whole frames with a remainder and so 4 entries. An unknown size gives 58255 entries.
    const std::uint32_t blocks =
        maxAudioBytes == mac::MAX_AUDIO_BYTES_UNKNOWN ? 0xFFFFFFFFu : std::uint32_t(maxAudioBytes) / kBytesPerBlock;
    const std::uint32_t entries = blocks / blocksPerFrame + (blocks % blocksPerFrame != 0);
    // Announcing zero bytes yields no entries, so the count is raised to 1 to let one frame fit.
    return entries ? entries : 1;
}

// The records as they stand, the zeroed seek table and any stored WAV header.
int WriteLeadIn(ApeWriter& w, const void* headerData) {
    // At this point the frame size, frame count, final frame blocks, terminating size and MD5 are
    // still zero. WriterFinish rewrites all of them.
    const ApeDescriptor descriptor = MakeDescriptor(w.fields);
    const ApeHeader header = MakeHeader(w.fields);
    const std::size_t tableBytes = std::size_t(w.fields.seekEntries) * 4;
    std::memset(w.seekTable, 0, tableBytes);
    const auto* stored = static_cast<const std::uint8_t*>(headerData);
    const bool ok =
        WriteAt(w.fd, descriptor.id, sizeof descriptor, 0) &&
        WriteAt(w.fd, header.compressionLevel, sizeof header, sizeof descriptor) &&
        WriteAt(w.fd, w.seekTable, tableBytes, sizeof descriptor + sizeof header) &&
        WriteAt(w.fd, stored, w.fields.headerDataBytes, off_t(w.firstFrameOffset - w.fields.headerDataBytes));
    if (!ok) return mac::ERROR_IO_WRITE;
    // The file position is set to the first frame, just past the stored WAV header, which sits
    // directly before it.
    if (::lseek(w.fd, w.firstFrameOffset, SEEK_SET) < 0) return mac::ERROR_IO_WRITE;
    Md5Init(w.md5);
    // The MD5 starts with the stored WAV header. Frame data, terminating data, the header record
    // and the seek table follow it.
    Md5Update(w.md5, stored, w.fields.headerDataBytes);
    return mac::ERROR_SUCCESS;
}

int EncodeNextFrame(ApeWriter& w, const std::uint8_t* pcm, std::uint32_t blocks) {
    // Once every reserved seek entry is used, further audio is refused and the file is closed.
    if (w.frames == w.fields.seekEntries) return Fail(w, mac::ERROR_APE_COMPRESS_TOO_MUCH_DATA);
    // Each entry is the absolute file offset of the frame's first byte, taken before encoding and
    // stored as 32 bits.
    PutLe32(w.seekTable + std::size_t(w.frames) * 4, w.firstFrameOffset + std::uint32_t(StreamPosition(w.stream)));
    EncodeFrame(w.encoder, pcm, blocks, w.stream);
    StreamSpill(w.stream);
    ++w.frames;
    // Kept so WriterFinish can record how many blocks the last frame holds.
    w.lastFrameBlocks = blocks;
    return w.stream.error ? Fail(w, mac::ERROR_IO_WRITE) : mac::ERROR_SUCCESS;
}

// The stream ends on whole words with one to four zero bytes, as the official encoder ends it.
void PadStream(ApeWriter& w) {
    // Position 10 gets 2 bytes of padding, while position 12 gets 4, so the padding is never zero
    // bytes.
    const std::uint32_t pad = 4 - std::uint32_t(StreamPosition(w.stream) & 3);
    for (std::uint32_t i = 0; i < pad; ++i) *w.stream.cursor++ = 0;
    StreamSpill(w.stream);
}

int WriteTail(ApeWriter& w, const std::uint8_t* tail, int tailBytes, int wavTailBytes) {
    // The terminating data starts right after the padded frame data.
    const off_t at = off_t(w.firstFrameOffset) + off_t(StreamPosition(w.stream));
    if (tailBytes > 0 && !WriteAt(w.fd, tail, std::size_t(tailBytes), at)) return mac::ERROR_IO_WRITE;
    // All tailBytes are written, but only the first wavTailBytes are hashed. That same count is
    // what the descriptor records.
    Md5Update(w.md5, tail, std::size_t(wavTailBytes));
    return mac::ERROR_SUCCESS;
}

// The records and the seek table with their final values; the MD5 covers them last.
int WriteLeadInFinal(ApeWriter& w) {
    const ApeHeader header = MakeHeader(w.fields);
    const std::size_t tableBytes = std::size_t(w.fields.seekEntries) * 4;
    // The header record and the seek table are hashed with their final values, after the frame and
    // terminating data.
    Md5Update(w.md5, header.compressionLevel, sizeof header);
    Md5Update(w.md5, w.seekTable, tableBytes);
    w.fields.md5 = Md5Final(w.md5);
    // The descriptor is built after the digest so it can carry the digest, and the descriptor
    // itself is not hashed.
    const ApeDescriptor descriptor = MakeDescriptor(w.fields);
    const bool ok = WriteAt(w.fd, descriptor.id, sizeof descriptor, 0) &&
                    WriteAt(w.fd, header.compressionLevel, sizeof header, sizeof descriptor) &&
                    WriteAt(w.fd, w.seekTable, tableBytes, sizeof descriptor + sizeof header);
    return ok ? mac::ERROR_SUCCESS : mac::ERROR_IO_WRITE;
}

}  // namespace

std::uint32_t FirstFrameOffset(const ApeFileFields& fields) {
    // With 4 seek entries and a 44-byte stored header, the first frame starts at 52 + 24 + 16 + 44
    // = 136.
    return std::uint32_t(sizeof(ApeDescriptor) + sizeof(ApeHeader)) + fields.seekEntries * 4 + fields.headerDataBytes;
}

ApeWriter* WriterCreate() {
    // calloc leaves every pointer null, every count zero and started false.
    auto* w = static_cast<ApeWriter*>(std::calloc(1, sizeof(ApeWriter)));
    if (!w) return nullptr;
    // Zero is a valid descriptor, so "no file" is marked with -1.
    w->fd = -1;
    w->encoderStorage = AllocateAligned(FrameEncoderStorageBytes());
    w->streamBuffer = AllocateAligned(kStreamBufferBytes);
    if (!w->encoderStorage || !w->streamBuffer) {
        // Either buffer may be missing here. WriterDestroy frees whatever was allocated, since
        // freeing null does nothing.
        WriterDestroy(w);
        return nullptr;
    }
    FrameEncoderInit(w->encoder, w->encoderStorage);
    return w;
}

void WriterDestroy(ApeWriter* w) {
    if (!w) return;
    // An unfinished file is closed with its provisional records.
    Abandon(*w);
    std::free(w->encoderStorage);
    std::free(w->streamBuffer);
    std::free(w->pcm);
    std::free(w->seekTable);
    std::free(w);
}

int WriterStart(ApeWriter& w, const char* path, const mac::WAVEFORMATEX* format, int maxAudioBytes, int level,
                const void* headerData, int headerBytes) {
    // A file still in progress is closed as it stands before anything is checked.
    Abandon(w);
    if (!path) return mac::ERROR_BAD_PARAMETER;
    if (const int formatError = CheckFormat(format)) return formatError;
    const LevelSetup* setup = FindLevel(level);
    // The -1 sentinels are the only negative sizes accepted. A positive header size needs header
    // data to go with it.
    if (!setup || maxAudioBytes < mac::MAX_AUDIO_BYTES_UNKNOWN ||
        headerBytes < mac::CREATE_WAV_HEADER_ON_DECOMPRESSION || (headerBytes > 0 && !headerData))
        return mac::ERROR_BAD_PARAMETER;

    ApeFileFields& f = w.fields;
    // Clearing the fields drops every value left from the previous file.
    f = ApeFileFields{};
    f.seekEntries = SeekEntriesFor(maxAudioBytes, setup->blocksPerFrame);
    f.headerDataBytes = headerBytes > 0 ? std::uint32_t(headerBytes) : 0;
    f.compressionLevel = std::uint16_t(level);
    f.formatFlags = headerBytes == mac::CREATE_WAV_HEADER_ON_DECOMPRESSION ? kFlagCreateWavHeader : 0;
    f.blocksPerFrame = setup->blocksPerFrame;
    f.bitsPerSample = format->wBitsPerSample;
    f.channels = format->nChannels;
    f.sampleRate = format->nSamplesPerSec;
    // Both buffers are grown before the file is opened, so running out of memory creates no file.
    // pcm holds exactly one frame at this level.
    if (!Grow(w.pcm, w.pcmCapacity, std::size_t(setup->blocksPerFrame) * kBytesPerBlock) ||
        !Grow(w.seekTable, w.seekCapacity, std::size_t(f.seekEntries) * 4))
        return mac::ERROR_INSUFFICIENT_MEMORY;

    // A link or anything else left at the name is refused, never written through.
    w.fd = OpenImageFile(path);
    if (w.fd < 0) return mac::ERROR_INVALID_OUTPUT_FILE;
    w.started = true;
    w.firstFrameOffset = FirstFrameOffset(f);
    // Fail closes the new file if the lead-in cannot be written.
    if (const int error = WriteLeadIn(w, headerData)) return Fail(w, error);
    StreamAttach(w.stream, w.fd, w.streamBuffer, kStreamBufferBytes, &w.md5);
    FrameEncoderSetLevel(w.encoder, *setup);
    // The per-file counters start again, while the grown buffers are kept.
    w.pcmBytes = 0;
    w.frames = 0;
    w.lastFrameBlocks = 0;
    return mac::ERROR_SUCCESS;
}

int WriterAddData(ApeWriter& w, const std::uint8_t* data, int bytes) {
    if (!w.started) return mac::ERROR_UNDEFINED;
    if (bytes < 0 || (bytes > 0 && !data)) return mac::ERROR_BAD_PARAMETER;
    const std::size_t frameBytes = std::size_t(w.fields.blocksPerFrame) * kBytesPerBlock;
    std::size_t left = std::size_t(bytes);
    while (left > 0) {
        // When nothing is pending and a whole frame is available, the frame is encoded straight
        // from the caller's memory.
        if (w.pcmBytes == 0 && left >= frameBytes) {  // a whole frame in the caller's buffer: no copy
            if (const int error = EncodeNextFrame(w, data, w.fields.blocksPerFrame)) return error;
            data += frameBytes;
            left -= frameBytes;
            continue;
        }
        // Copies only up to the end of the pending frame. For example, 5088 bytes remain after one
        // direct 294912-byte frame out of 300000.
        const std::size_t take = left < frameBytes - w.pcmBytes ? left : frameBytes - w.pcmBytes;
        std::memcpy(w.pcm + w.pcmBytes, data, take);
        w.pcmBytes += take;
        data += take;
        left -= take;
        if (w.pcmBytes == frameBytes) {
            // The pending count is cleared before encoding, so the next frame starts at the
            // beginning of pcm.
            w.pcmBytes = 0;
            if (const int error = EncodeNextFrame(w, w.pcm, w.fields.blocksPerFrame)) return error;
        }
    }
    return mac::ERROR_SUCCESS;
}

int WriterFinish(ApeWriter& w, const std::uint8_t* tail, int tailBytes, int wavTailBytes) {
    if (!w.started) return mac::ERROR_UNDEFINED;
    if (tailBytes < 0 || wavTailBytes < 0 || wavTailBytes > tailBytes || (tailBytes > 0 && !tail))
        return mac::ERROR_BAD_PARAMETER;
    // Ten pending bytes make 2 blocks, and the odd 2 bytes are never encoded or hashed.
    const std::uint32_t blocks = std::uint32_t(w.pcmBytes / kBytesPerBlock);  // a partial block is dropped
    w.pcmBytes = 0;
    if (blocks > 0)
        if (const int error = EncodeNextFrame(w, w.pcm, blocks)) return error;
    PadStream(w);
    if (w.stream.error) return Fail(w, mac::ERROR_IO_WRITE);

    ApeFileFields& f = w.fields;
    f.frameDataBytes = StreamPosition(w.stream);
    f.terminatingDataBytes = std::uint32_t(wavTailBytes);
    f.totalFrames = w.frames;
    // A file with no frames records a full frame as its final frame size.
    f.finalFrameBlocks = w.frames ? w.lastFrameBlocks : f.blocksPerFrame;
    if (const int error = WriteTail(w, tail, tailBytes, wavTailBytes)) return Fail(w, error);
    if (const int error = WriteLeadInFinal(w)) return Fail(w, error);
    // started is cleared before close, so a failed close is reported but never closes the
    // descriptor a second time.
    w.started = false;
    return ::close(w.fd) == 0 ? mac::ERROR_SUCCESS : mac::ERROR_IO_WRITE;
}

}  // namespace ape
