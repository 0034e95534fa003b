// Audio tracks as MP3: the track's file created, then a stream opened with
// the run's encoder configuration, fed chunk by chunk in calls of the
// stream's own samples-per-call count with its output written into the
// file, flushed, closed, and the VBR header written into the closed file. A
// rip that stops inside a track (an abort, a read error) has its stream
// flushed into the file and the VBR header written as for a finished track,
// so the file holds all the audio read and tells its own length; a stream
// whose output did not all reach the file is left as it stood.
#include "frame/console.h"
#include "lame/lame_enc.h"
#include "output/mp3_encoding.h"
#include "output/output_settings.h"
#include "output/track_sink.h"
#include "platform/files.h"

namespace {

struct Mp3Stream {
    HBE_STREAM handle;
    std::uint32_t samplesPerCall;  // as the stream reported it at opening
};

Mp3Stream stream{};
// Everything the open stream produced is in the track's file.
bool streamWritten = false;

constexpr int kInputChannels = 2;

void CloseStream() {
    beCloseStream(stream.handle);
    stream = Mp3Stream{};
}

// Every call of a chunk is promised the room the stream asked for; a stream
// whose calls would not all fit the run's buffer is not used.
bool ChunkFitsBuffer(std::uint32_t samplesPerCall, std::uint32_t roomPerCall) {
    return samplesPerCall > 0 && Mp3ChunkRoom(samplesPerCall, roomPerCall) <= kMp3BufferSize;
}

}  // namespace

bool OpenMp3Stream(const BE_CONFIG& runConfig) {
    // The stream is opened from a copy: the published interface takes a writable record.
    BE_CONFIG config = runConfig;
    std::uint32_t samplesPerCall = 0;
    std::uint32_t roomPerCall = 0;
    HBE_STREAM handle = 0;
    const bool opened = beInitStream(&config, &samplesPerCall, &roomPerCall, &handle) == BE_ERR_SUCCESSFUL;
    if (opened) stream = Mp3Stream{handle, samplesPerCall};
    if (!opened || !ChunkFitsBuffer(samplesPerCall, roomPerCall)) {
        if (opened) CloseStream();
        ConsolePrint("Error: Failed to open MP3 encoding stream\r\nError: Check your encoding parameters\r\n");
        return false;
    }
    // The drive delivers stereo whatever the stream writes: a mono stream
    // mixes the two channels down itself.
    if (config.format.LHV1.nMode == BE_MP3_MODE_MONO) lame_set_num_channels(handle, kInputChannels);
    return true;
}

const std::uint8_t* EncodeMp3Chunk(std::span<const std::uint8_t> chunk, std::uint32_t& produced) {
    produced = 0;
    // The chunk lies in the transfer buffer; the encoder reads it and never writes it.
    short* input = reinterpret_cast<short*>(const_cast<std::uint8_t*>(chunk.data()));
    auto remaining = static_cast<std::uint32_t>(chunk.size() / 2);
    std::uint32_t count = stream.samplesPerCall;
    while (remaining > 0) {
        if (remaining < count) count = remaining;
        std::uint32_t made = 0;
        if (beEncodeChunk(stream.handle, count, input, mp3Buffer + produced, &made) != BE_ERR_SUCCESSFUL) {
            CloseStream();
            ConsolePrint("Error: MP3 encoding failure\r\n");
            produced = 0;
            return nullptr;
        }
        remaining -= count;
        input += count;
        produced += made;
    }
    return mp3Buffer;
}

const std::uint8_t* FlushMp3Stream(std::uint32_t& produced) {
    produced = 0;
    if (beDeinitStream(stream.handle, mp3Buffer, &produced) != BE_ERR_SUCCESSFUL) {
        ConsolePrint("Error: MP3 encoding finalization failed\r\n");
        CloseStream();
        produced = 0;
        return nullptr;
    }
    CloseStream();
    return mp3Buffer;
}

namespace {

bool OpenMp3(TrackSinkState& state) {
    streamWritten = CreateSinkFile(state) && OpenMp3Stream(state.settings.encoderConfig);
    return streamWritten;
}

bool AddMp3(TrackSinkState& state, std::span<const std::uint8_t> chunk) {
    std::uint32_t produced = 0;
    const std::uint8_t* encoded = EncodeMp3Chunk(chunk, produced);
    streamWritten = encoded != nullptr && WriteTrackChunk(state.file, encoded, produced);
    return streamWritten;
}

bool FinishMp3(TrackSinkState& state) {
    streamWritten = false;
    std::uint32_t produced = 0;
    const std::uint8_t* tail = FlushMp3Stream(produced);
    if (tail == nullptr) return false;
    if (produced > 0 && !WriteToFile(state.file, tail, produced)) {
        ReportError("\r\nError: MP3 write operation failed");
        return false;
    }
    if (state.settings.encoderConfig.format.LHV1.bWriteVBRHeader == 1) {
        // The encoder rewrites the start of the finished file itself.
        if (!CloseTrackFile(state.file)) return false;
        // The header is a help for players; a file without it still plays.
        beWriteVBRHeader(state.entry.fileName);
    }
    return CloseSinkFile(state);
}

// Nothing is printed: the rip's stop has been told. A step that fails leaves
// the file as far as it got, for the session's cleanup to close.
void AbandonMp3(TrackSinkState& state) {
    if (!streamWritten) return;
    streamWritten = false;
    std::uint32_t produced = 0;
    const bool flushed = beDeinitStream(stream.handle, mp3Buffer, &produced) == BE_ERR_SUCCESSFUL;
    CloseStream();
    if (!flushed || (produced > 0 && !WriteToFile(state.file, mp3Buffer, produced))) return;
    if (state.settings.encoderConfig.format.LHV1.bWriteVBRHeader != 1) return;
    const bool closed = CloseWrittenFile(state.file);
    state.file = -1;
    if (closed) beWriteVBRHeader(state.entry.fileName);
}

}  // namespace

const TrackSink mp3Sink = {OpenMp3, AddMp3, FinishMp3, AbandonMp3};
