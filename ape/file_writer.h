// One compressor: a file is started (created and given its records), fed
// PCM that is encoded a frame at a time as soon as a frame is complete, and
// finished (last frame, end padding, records and seek table rewritten with
// what was actually received, MD5). The same compressor then serves the next
// file. Results are the library's error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ape/ape_header.h"
#include "ape/frame_encoder.h"
#include "ape/mac_api.h"
#include "ape/md5.h"
#include "ape/output_stream.h"

namespace ape {

struct ApeWriter {
    // Made at creation, whatever the level.
    std::uint8_t* encoderStorage;
    FrameEncoder encoder;
    std::uint8_t* streamBuffer;
    OutputStream stream;
    // Grown at a start when the level or the announced size needs more; kept for later files.
    std::uint8_t* pcm;  // the frame being collected
    std::size_t pcmCapacity;
    std::uint8_t* seekTable;  // little-endian entries, as stored
    std::size_t seekCapacity;
    // The current file.
    bool started;
    int fd;
    ApeFileFields fields;
    std::uint32_t firstFrameOffset;
    std::size_t pcmBytes;  // bytes of `pcm` filled
    std::uint32_t frames;
    std::uint32_t lastFrameBlocks;
    Md5 md5;
};

// Null when memory is short.
ApeWriter* WriterCreate();
// Closes an unfinished file as it stands.
void WriterDestroy(ApeWriter* writer);

int WriterStart(ApeWriter& writer, const char* path, const mac::WAVEFORMATEX* format, int maxAudioBytes, int level,
                const void* headerData, int headerBytes);
int WriterAddData(ApeWriter& writer, const std::uint8_t* data, int bytes);
int WriterFinish(ApeWriter& writer, const std::uint8_t* tail, int tailBytes, int wavTailBytes);

// Offset of the first frame's first byte in a file with these records.
std::uint32_t FirstFrameOffset(const ApeFileFields& fields);

}  // namespace ape
