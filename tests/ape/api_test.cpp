// The library through its six entry points: refusals, the life of a
// compressor over several files, how data may arrive, announced sizes, stored
// header and terminating data, failing writes, and that FFmpeg really checks
// the frame CRCs these tests rely on.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "tests/ape/ape_test_support.h"
#include "tests/support/digests.h"

namespace apetest {
namespace {

// A compressor for the length of a test.
struct Compressor {
    // createError is declared before handle, so it is set to -2 first and handle's initializer
    // then lets create overwrite it; with the two swapped, -2 would be written over create's
    // answer.
    int createError;
    void* handle;
    Compressor() : createError(-2), handle(Library().create(&createError)) {}
    // Destroy also runs when create returned null, which LoadsAndCreates shows the library
    // accepts.
    ~Compressor() { Library().destroy(handle); }
    int Start(const std::string& path, int level, int maxBytes, const void* header = nullptr,
              int headerBytes = mac::CREATE_WAV_HEADER_ON_DECOMPRESSION, const mac::WAVEFORMATEX& format = kCdFormat) {
        return Library().start(handle, path.c_str(), &format, maxBytes, level, header, headerBytes);
    }
    int Add(Bytes& bytes, size_t at = 0, size_t count = SIZE_MAX) {
        // SIZE_MAX stands for the rest of the bytes from at, so Add(bytes) sends everything.
        count = count == SIZE_MAX ? bytes.size() - at : count;
        return Library().addData(handle, bytes.data() + at, int(count));
    }
    int Finish(unsigned char* tail = nullptr, int tailBytes = 0, int wavTailBytes = 0) {
        return Library().finish(handle, tail, tailBytes, wavTailBytes);
    }
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Compares against the expected signal's little-endian bytes, so a decode of the right length but
// with wrong content also fails.
void ExpectDecodesTo(const std::string& path, const Pcm& pcm) {
    Bytes decoded;
    std::string log;
    ASSERT_TRUE(DecodeWithFfmpeg(path, decoded, log)) << path << ": " << log;
    EXPECT_TRUE(decoded == PcmBytes(pcm)) << path << ": decoded " << decoded.size() << " bytes of " << pcm.size() * 2;
}

TEST(Api, LoadsAndCreates) {
    const MacLibrary& lib = Library();
    ASSERT_TRUE(lib.create && lib.destroy && lib.start && lib.addData && lib.finish && lib.version);
    EXPECT_EQ(lib.version(), 3990);
    Compressor c;
    EXPECT_NE(c.handle, nullptr);
    EXPECT_EQ(c.createError, mac::ERROR_SUCCESS);
    // create accepts a null place for its error, and destroy accepts a null handle without harm.
    void* noErrorPlace = lib.create(nullptr);
    EXPECT_NE(noErrorPlace, nullptr);
    lib.destroy(noErrorPlace);
    lib.destroy(nullptr);
}

TEST(Api, StartRefusesWhatItCannotWriteAndCreatesNoFile) {
    auto format = [](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                     std::uint16_t bits) {
        // The average byte rate is rate * align, so in each case only the field named by that case
        // is off.
        return mac::WAVEFORMATEX{tag, channels, rate, rate * align, align, bits, 0};
    };
    const std::uint8_t header[44] = {};
    const struct {
        const char* name;
        mac::WAVEFORMATEX format;
        int level;
        int maxBytes;
        const void* headerData;
        int headerBytes;
        int expected;
    } cases[] = {
        {"mono", format(1, 1, 44100, 2, 16), 2000, 1000, nullptr, -1, mac::ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT},
        {"six channels", format(1, 6, 44100, 12, 16), 2000, 1000, nullptr, -1,
         mac::ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT},
        {"8 bit", format(1, 2, 44100, 2, 8), 2000, 1000, nullptr, -1, mac::ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH},
        {"24 bit", format(1, 2, 44100, 6, 24), 2000, 1000, nullptr, -1, mac::ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH},
        {"float", format(3, 2, 44100, 8, 32), 2000, 1000, nullptr, -1, mac::ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH},
        {"rate 0", format(1, 2, 0, 4, 16), 2000, 1000, nullptr, -1, mac::ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE},
        {"block align 8", format(1, 2, 44100, 8, 16), 2000, 1000, nullptr, -1, mac::ERROR_BAD_PARAMETER},
        {"level 0", kCdFormat, 0, 1000, nullptr, -1, mac::ERROR_BAD_PARAMETER},
        {"level 1500", kCdFormat, 1500, 1000, nullptr, -1, mac::ERROR_BAD_PARAMETER},
        {"level 6000", kCdFormat, 6000, 1000, nullptr, -1, mac::ERROR_BAD_PARAMETER},
        {"max bytes -2", kCdFormat, 2000, -2, nullptr, -1, mac::ERROR_BAD_PARAMETER},
        {"header bytes -2", kCdFormat, 2000, 1000, nullptr, -2, mac::ERROR_BAD_PARAMETER},
        {"header without data", kCdFormat, 2000, 1000, nullptr, 44, mac::ERROR_BAD_PARAMETER},
    };
    ScratchDir dir;
    Compressor c;
    for (const auto& k : cases) {
        const std::string path = dir.File(std::string(k.name) + ".ape");
        // Each refusal must leave no file behind under the name it was given.
        EXPECT_EQ(c.Start(path, k.level, k.maxBytes, k.headerData, k.headerBytes, k.format), k.expected) << k.name;
        EXPECT_FALSE(Exists(path)) << k.name;
    }
    (void)header;
    EXPECT_EQ(Library().start(c.handle, dir.File("x.ape").c_str(), nullptr, 1000, 2000, nullptr, -1),
              mac::ERROR_BAD_PARAMETER);
    EXPECT_EQ(Library().start(c.handle, nullptr, &kCdFormat, 1000, 2000, nullptr, -1), mac::ERROR_BAD_PARAMETER);
    // The compressor is still good after refusals.
    Bytes pcm = PcmBytes(Music(5000));
    ASSERT_EQ(c.Start(dir.File("good.ape"), 2000, int(pcm.size())), 0);
    ASSERT_EQ(c.Add(pcm), 0);
    ASSERT_EQ(c.Finish(), 0);
    ExpectDecodesTo(dir.File("good.ape"), Music(5000));
}

TEST(Api, UncreatableFileIsRefused) {
    ScratchDir dir;
    Compressor c;
    EXPECT_EQ(c.Start(dir.File("no/such/folder/x.ape"), 2000, 1000), mac::ERROR_INVALID_OUTPUT_FILE);
    EXPECT_EQ(c.Start(dir.path(), 2000, 1000), mac::ERROR_INVALID_OUTPUT_FILE);  // a folder
    Bytes pcm = PcmBytes(Silence(10));
    EXPECT_EQ(c.Add(pcm), mac::ERROR_UNDEFINED);  // nothing was started
}

// Whatever already stands at the name other than a file of its own: a link
// (followed or dangling), a second name of another file, a device. Nothing is
// written through it, and the compressor stays good.
TEST(Api, NameTakenByALinkASecondNameOrADeviceIsRefused) {
    ScratchDir dir;
    const Bytes kept = {'k', 'e', 'p', 't'};
    ASSERT_TRUE(WriteFile(dir.File("kept.bin"), kept));
    // Three names that already exist: a link to kept.bin, a link whose target new.bin does not
    // exist, and a hard link to kept.bin.
    ASSERT_EQ(symlink(dir.File("kept.bin").c_str(), dir.File("link.ape").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("new.bin").c_str(), dir.File("dangling.ape").c_str()), 0);
    ASSERT_EQ(link(dir.File("kept.bin").c_str(), dir.File("second.ape").c_str()), 0);
    Compressor c;
    for (const std::string& path :
         {dir.File("link.ape"), dir.File("dangling.ape"), dir.File("second.ape"), std::string("/dev/null")})
        EXPECT_EQ(c.Start(path, 2000, 1000), mac::ERROR_INVALID_OUTPUT_FILE) << path;
    Bytes now;
    ASSERT_TRUE(ReadFile(dir.File("kept.bin"), now));
    EXPECT_TRUE(now == kept);
    // Following the dangling link would have created new.bin.
    EXPECT_FALSE(Exists(dir.File("new.bin")));
    Bytes pcm = PcmBytes(Music(5000));
    ASSERT_EQ(c.Start(dir.File("good.ape"), 2000, int(pcm.size())), 0);
    ASSERT_EQ(c.Add(pcm), 0);
    ASSERT_EQ(c.Finish(), 0);
    ExpectDecodesTo(dir.File("good.ape"), Music(5000));
}

// The first write, of the header and the reserved seek table, fails: files of
// this process may not grow past 16 bytes for a while.
TEST(Api, WriteFailuresAreReported) {
    ScratchDir dir;
    Compressor c;
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit drops to 16 bytes while the hard limit is kept, so the old limit can be
    // put back afterwards.
    const rlimit tiny = {16, saved.rlim_max};
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process; with the
    // signal ignored, the write fails instead and the library sees the error.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int result = c.Start(dir.File("x.ape"), 2000, 1000);
    // The limit and the handler are restored before the checks, so later tests write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, mac::ERROR_IO_WRITE);
    Bytes pcm = PcmBytes(Silence(10));
    EXPECT_EQ(c.Add(pcm), mac::ERROR_UNDEFINED);  // the failed file is not left open
}

TEST(Api, WriteFailureInTheMiddleOfAFileIsReported) {
    ScratchDir dir;
    // Level 1000 frames are 73728 blocks long, so this is four frames of noise.
    const Pcm pcm = WhiteNoise(4 * 73728, 31);
    Bytes bytes = PcmBytes(pcm);
    Compressor c;
    ASSERT_EQ(c.Start(dir.File("x.ape"), 1000, int(bytes.size())), 0);
    // Files of this process may not grow past 200000 bytes for a while: the first frame alone is larger.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small = {200000, saved.rlim_max};
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = 0;
    // The audio is fed in kChunkBytes pieces; the first non-zero result stops the feed, so result
    // holds the failing call's code.
    for (size_t at = 0; result == 0 && at < bytes.size(); at += kChunkBytes)
        result = c.Add(bytes, at, std::min<size_t>(kChunkBytes, bytes.size() - at));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, mac::ERROR_IO_WRITE);
    EXPECT_EQ(c.Finish(), mac::ERROR_UNDEFINED);  // the failed file was closed
}

TEST(Api, DataAndFinishOnlyInsideAFile) {
    ScratchDir dir;
    Compressor c;
    Bytes pcm = PcmBytes(Music(3000));
    // Before any Start there is no file to take data or a finish.
    EXPECT_EQ(c.Add(pcm), mac::ERROR_UNDEFINED);
    EXPECT_EQ(c.Finish(), mac::ERROR_UNDEFINED);
    ASSERT_EQ(c.Start(dir.File("a.ape"), 1000, int(pcm.size())), 0);
    ASSERT_EQ(c.Add(pcm), 0);
    ASSERT_EQ(c.Finish(), 0);
    EXPECT_EQ(c.Add(pcm), mac::ERROR_UNDEFINED);  // after the finish
    EXPECT_EQ(c.Finish(), mac::ERROR_UNDEFINED);
    ExpectDecodesTo(dir.File("a.ape"), Music(3000));
}

TEST(Api, BadArgumentsToDataAndFinish) {
    ScratchDir dir;
    Compressor c;
    Bytes pcm = PcmBytes(Music(3000));
    ASSERT_EQ(c.Start(dir.File("a.ape"), 1000, int(pcm.size())), 0);
    // A null pointer with a non-zero count and a negative count are both refused.
    EXPECT_EQ(Library().addData(c.handle, nullptr, 4), mac::ERROR_BAD_PARAMETER);
    EXPECT_EQ(Library().addData(c.handle, pcm.data(), -4), mac::ERROR_BAD_PARAMETER);
    // A null pointer with count 0 is accepted as an empty call.
    EXPECT_EQ(Library().addData(c.handle, nullptr, 0), 0);
    // Finish refuses a tail length given without tail bytes, and a WAV tail length of 8 over a
    // 4-byte tail.
    EXPECT_EQ(c.Finish(nullptr, 4, 4), mac::ERROR_BAD_PARAMETER);
    EXPECT_EQ(c.Finish(pcm.data(), 4, 8), mac::ERROR_BAD_PARAMETER);
    // Refused arguments leave the file going.
    ASSERT_EQ(c.Add(pcm), 0);
    ASSERT_EQ(c.Finish(), 0);
    ExpectDecodesTo(dir.File("a.ape"), Music(3000));
}

TEST(Api, NullHandle) {
    Bytes pcm = PcmBytes(Silence(4));
    EXPECT_EQ(Library().start(nullptr, "/tmp/never.ape", &kCdFormat, 16, 2000, nullptr, -1), mac::ERROR_BAD_PARAMETER);
    EXPECT_EQ(Library().addData(nullptr, pcm.data(), 16), mac::ERROR_BAD_PARAMETER);
    EXPECT_EQ(Library().finish(nullptr, nullptr, 0, 0), mac::ERROR_BAD_PARAMETER);
}

TEST(Api, OneCompressorServesFileAfterFile) {
    ScratchDir dir;
    Compressor c;
    const struct {
        int level;
        std::uint32_t blocks;
    } files[] = {{5000, 20000}, {1000, 200000}, {3000, 1}, {4000, 50000}, {2000, 73728}};
    for (size_t i = 0; i < std::size(files); ++i) {
        const Pcm pcm = Music(files[i].blocks);
        Bytes bytes = PcmBytes(pcm);
        const std::string path = dir.File("f" + std::to_string(i) + ".ape");
        ASSERT_EQ(c.Start(path, files[i].level, int(bytes.size())), 0);
        for (size_t at = 0; at < bytes.size(); at += kChunkBytes)
            ASSERT_EQ(c.Add(bytes, at, std::min<size_t>(kChunkBytes, bytes.size() - at)), 0);
        ASSERT_EQ(c.Finish(), 0);
        // Each file must decode on its own, so nothing may carry over from the file before it.
        ExpectDecodesTo(path, pcm);
    }
}

TEST(Api, StartingAgainAbandonsTheOpenFile) {
    ScratchDir dir;
    Compressor c;
    Bytes first = PcmBytes(Music(100000));
    ASSERT_EQ(c.Start(dir.File("abandoned.ape"), 2000, int(first.size())), 0);
    ASSERT_EQ(c.Add(first), 0);
    const Pcm pcm = WhiteNoise(30000, 5);
    Bytes second = PcmBytes(pcm);
    // Start is called while abandoned.ape is still open and unfinished, and the new file must
    // still come out whole.
    ASSERT_EQ(c.Start(dir.File("second.ape"), 2000, int(second.size())), 0);
    ASSERT_EQ(c.Add(second), 0);
    ASSERT_EQ(c.Finish(), 0);
    ExpectDecodesTo(dir.File("second.ape"), pcm);
    EXPECT_TRUE(Exists(dir.File("abandoned.ape")));  // left as it stood
}

TEST(Api, DestroyInTheMiddleOfAFile) {
    ScratchDir dir;
    Bytes bytes = PcmBytes(Music(100000));
    {
        Compressor c;
        ASSERT_EQ(c.Start(dir.File("cut.ape"), 3000, int(bytes.size())), 0);
        ASSERT_EQ(c.Add(bytes, 0, bytes.size() / 2), 0);
    }
    Bytes file;
    ASSERT_TRUE(ReadFile(dir.File("cut.ape"), file));
    EXPECT_GT(file.size(), 80u);  // the first frame was written as soon as it was complete
}

TEST(Api, HowTheDataIsCutDoesNotMatter) {
    ScratchDir dir;
    const Pcm pcm = Music(160000);
    Bytes bytes = PcmBytes(pcm);
    // The reference file gets all of the audio in one call.
    ASSERT_EQ(CompressFile(dir.File("whole.ape"), pcm, 2000, int(bytes.size())), 0);
    Compressor c;
    ASSERT_EQ(c.Start(dir.File("pieces.ape"), 2000, int(bytes.size())), 0);
    // The piece sizes cycle: 1, 3 and 2 bytes split 4-byte blocks, 63504 is kChunkBytes (27 *
    // 2352), and 294912 is one level-2000 frame of 73728 blocks at 4 bytes each.
    const size_t pieces[] = {1, 3, 2, 4093, 63504, 7, 294912, 11};
    for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
        ASSERT_EQ(c.Add(bytes, at, n), 0);
        at += n;
    }
    ASSERT_EQ(c.Finish(), 0);
    Bytes whole, cut;
    ASSERT_TRUE(ReadFile(dir.File("whole.ape"), whole));
    ASSERT_TRUE(ReadFile(dir.File("pieces.ape"), cut));
    // The output must not depend on where the calls cut the data.
    EXPECT_TRUE(whole == cut);
}

TEST(Api, LessAudioThanAnnouncedKeepsTheReservedSeekTable) {
    ScratchDir dir;
    const struct {
        const char* name;
        int maxBytes;
        std::uint32_t entries;
    } cases[] = {{"ten frames announced", 10 * 73728 * 4, 10}, {"size unknown", mac::MAX_AUDIO_BYTES_UNKNOWN, 58255}};
    // 73728 + 100 blocks fill one frame and start a second that holds 100 blocks.
    const Pcm pcm = Music(73728 + 100);
    for (const auto& k : cases) {
        Bytes bytes = PcmBytes(pcm);
        const std::string path = dir.File(std::string(k.name) + ".ape");
        Compressor c;
        ASSERT_EQ(c.Start(path, 2000, k.maxBytes), 0) << k.name;
        ASSERT_EQ(c.Add(bytes), 0) << k.name;
        ASSERT_EQ(c.Finish(), 0) << k.name;
        Bytes file;
        ASSERT_TRUE(ReadFile(path, file));
        // Offset 16 holds the seek table's length in bytes, four per entry.
        EXPECT_EQ(Le32(file, 16), k.entries * 4) << k.name;
        EXPECT_EQ(Le32(file, 64), 2u) << k.name;    // frames received
        EXPECT_EQ(Le32(file, 60), 100u) << k.name;  // blocks in the last one
        // No header is stored, so the first seek entry points right after the 76 fixed bytes and
        // the table: 116 for ten entries.
        EXPECT_EQ(Le32(file, 76), 76 + k.entries * 4) << k.name;
        EXPECT_GT(Le32(file, 80), Le32(file, 76)) << k.name;
        // Entries past the two frames written stay zero, so the reserved space is kept but left
        // unfilled.
        for (std::uint32_t i = 2; i < k.entries; ++i) ASSERT_EQ(Le32(file, 76 + 4 * i), 0u) << k.name << " entry " << i;
        // The MD5 stored at offset 36 must match md5sum over the covered bytes, with the seek
        // table included.
        EXPECT_EQ(Md5sumOfCoveredBytes(dir, file), HexText(&file[36], 16)) << k.name;
        ExpectDecodesTo(path, pcm);
    }
}

TEST(Api, MoreAudioThanAnnouncedIsRefused) {
    ScratchDir dir;
    Compressor c;
    Bytes bytes = PcmBytes(Music(2 * 73728));
    // One level-1000 frame, 73728 blocks of 4 bytes each, is announced.
    ASSERT_EQ(c.Start(dir.File("x.ape"), 1000, 73728 * 4), 0);
    ASSERT_EQ(c.Add(bytes, 0, 73728 * 4), 0);
    ASSERT_EQ(c.Add(bytes, 73728 * 4, 100), 0);  // held for the next frame, which has no seek entry
    // The refusal comes once the added bytes would make a whole second frame, not when the first
    // extra bytes arrive.
    EXPECT_EQ(c.Add(bytes, 73728 * 4 + 100, 73728 * 4 - 100), mac::ERROR_APE_COMPRESS_TOO_MUCH_DATA);
    // After the refusal Finish finds no open file.
    EXPECT_EQ(c.Finish(), mac::ERROR_UNDEFINED);
}

TEST(Api, StoredHeaderAndTerminatingData) {
    ScratchDir dir;
    Compressor c;
    const Pcm pcm = Music(80000);
    Bytes bytes = PcmBytes(pcm);
    Bytes header(44);
    // A recognisable byte pattern, 0xA0 to 0xCB, so its copy can be found in the file.
    for (size_t i = 0; i < header.size(); ++i) header[i] = std::uint8_t(0xA0 + i);
    Bytes tail = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O', 'T', 'A', 'G', '!'};
    ASSERT_EQ(c.Start(dir.File("x.ape"), 2000, int(bytes.size()), header.data(), int(header.size())), 0);
    ASSERT_EQ(c.Add(bytes), 0);
    ASSERT_EQ(c.Finish(tail.data(), int(tail.size()), 12), 0);  // the last 4 bytes are not WAV data
    Bytes file;
    ASSERT_TRUE(ReadFile(dir.File("x.ape"), file));
    // The 44 stored header bytes sit between the seek table and the first frame.
    const std::uint32_t firstFrame = 76 + Le32(file, 16) + 44;
    EXPECT_EQ(file[54] | file[55] << 8, 0);  // flags: a WAV header is stored
    EXPECT_EQ(Le32(file, 20), 44u);
    EXPECT_EQ(Le32(file, 32), 12u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin() + firstFrame - 44));
    EXPECT_EQ(Le32(file, 76), firstFrame);
    // All 16 tail bytes are written after the frame data, though only 12 count as terminating data
    // at offset 32.
    ASSERT_EQ(file.size(), firstFrame + Le32(file, 24) + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - long(tail.size())));
    EXPECT_EQ(Md5sumOfCoveredBytes(dir, file), HexText(&file[36], 16));
    ExpectDecodesTo(dir.File("x.ape"), pcm);
}

TEST(Api, NothingAddedMakesAnEmptyFile) {
    ScratchDir dir;
    Compressor c;
    // Announcing 0 bytes is allowed when nothing is added.
    ASSERT_EQ(c.Start(dir.File("x.ape"), 2000, 0), 0);
    ASSERT_EQ(c.Finish(), 0);
    Bytes file;
    ASSERT_TRUE(ReadFile(dir.File("x.ape"), file));
    EXPECT_EQ(Le32(file, 64), 0u);  // no frames
    EXPECT_EQ(Le32(file, 24), 4u);  // just the closing zero word
    // The file is just the 76 fixed bytes, the reserved seek table and the 4-byte closing word.
    EXPECT_EQ(file.size(), 76u + Le32(file, 16) + 4u);
}

TEST(Api, FfmpegReallyChecksTheFrameCrc) {
    ScratchDir dir;
    const std::string path = dir.File("x.ape");
    // The other tests rely on DecodeWithFfmpeg to reject a damaged frame; this test makes sure it
    // does.
    ASSERT_EQ(CompressFile(path, Music(200000), 2000), 0);
    Bytes file;
    ASSERT_TRUE(ReadFile(path, file));
    // The first seek entry gives the offset where frame 0 starts.
    const std::uint32_t firstFrame = Le32(file, 76);
    // The lowest bit of the first stored byte is the low bit of frame 0's stored CRC.
    file[firstFrame] ^= 1;
    ASSERT_TRUE(WriteFile(path, file));
    Bytes decoded;
    std::string log;
    EXPECT_FALSE(DecodeWithFfmpeg(path, decoded, log));
    // FFmpeg must fail because of the CRC and not for some other reason, so its log is searched
    // for that message.
    EXPECT_NE(log.find("CRC mismatch"), std::string::npos) << log;
}

}  // namespace
}  // namespace apetest
