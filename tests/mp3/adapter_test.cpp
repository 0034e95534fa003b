// The adapter's own rules: loading, what a stream reports and refuses, its
// handles, the switch of a mono stream to stereo input, the header flags, and
// who owns the Xing/Info frame between beCloseStream and beWriteVBRHeader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lame/lame_enc.h"
#include "tests/mp3/encode_support.h"
#include "tests/mp3/mp3_reading.h"

namespace {

// Each test starts with the installed LAME library bound. A failed load stops the test and prints
// the loader's own text.
class AdapterTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadLameLibrary(kLameLibraryName)) << LameLoaderText(); }
};

// Opens a stream from a copy of config. It returns the handle, or 0 for any result but success.
// The samples-per-call and buffer-room figures are thrown away, so tests that check them call
// beInitStream themselves.
HBE_STREAM Open(BE_CONFIG config) {
    std::uint32_t samples = 0;
    std::uint32_t room = 0;
    HBE_STREAM stream = 0;
    return beInitStream(&config, &samples, &room, &stream) == BE_ERR_SUCCESSFUL ? stream : 0;
}

// The program defaults with VBR at quality 4 and the Xing/Info header requested. The VBR header
// tests encode with it and open their later streams with it.
BE_CONFIG VbrConfig() {
    BE_CONFIG config = ProgramDefaults();
    config.format.LHV1.bEnableVBR = 1;
    config.format.LHV1.bWriteVBRHeader = 1;
    config.format.LHV1.nVBRQuality = 4;
    return config;
}

// Replaces the file at path with bytes. Open and write failures are not reported; the tests read
// the file back instead.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- Loading ----------------------------------------------------------------

TEST(LoadTest, MissingLibraryGivesTheLoadersText) {
    // A library file that cannot be found. Loading fails and the loader text must name that file.
    // No missing function is recorded, which tells this case apart from the next one.
    EXPECT_FALSE(LoadLameLibrary("libmp3lame-orvex-missing.so.0"));
    EXPECT_FALSE(LameLibraryLoaded());
    EXPECT_NE(std::strstr(LameLoaderText(), "libmp3lame-orvex-missing.so.0"), nullptr) << LameLoaderText();
    EXPECT_EQ(LameMissingEntryPoint(), nullptr);

    // Nothing is half bound: streams are refused and the version has no engine.
    BE_CONFIG config = ProgramDefaults();
    std::uint32_t samples = 0;
    std::uint32_t room = 0;
    // The handle starts non-zero, so the check below proves that a refused beInitStream writes 0
    // into it.
    HBE_STREAM stream = 7;
    EXPECT_NE(beInitStream(&config, &samples, &room, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(stream, 0u);
    BE_VERSION version{};
    // With no library bound, beVersion still fills the interface fields: engine major 0, interface
    // major kInterfaceMajor.
    beVersion(&version);
    EXPECT_EQ(version.byMajorVersion, 0);
    EXPECT_EQ(version.byDLLMajorVersion, kInterfaceMajor);
}

TEST(LoadTest, LibraryWithoutLameNamesTheMissingFunction) {
    // The C maths library opens but exports no LAME function. The loader must name lame_init as
    // the missing one.
    EXPECT_FALSE(LoadLameLibrary("libm.so.6"));
    EXPECT_FALSE(LameLibraryLoaded());
    ASSERT_NE(LameMissingEntryPoint(), nullptr);
    EXPECT_STREQ(LameMissingEntryPoint(), "lame_init");
    EXPECT_NE(std::strstr(LameLoaderText(), "lame_init"), nullptr) << LameLoaderText();
}

TEST(LoadTest, LoadsAfterAFailedLoad) {
    // A failed load must not block a later good one. Afterwards the loader text is empty and no
    // missing function is recorded.
    EXPECT_FALSE(LoadLameLibrary("libmp3lame-orvex-missing.so.0"));
    ASSERT_TRUE(LoadLameLibrary(kLameLibraryName)) << LameLoaderText();
    EXPECT_TRUE(LameLibraryLoaded());
    EXPECT_STREQ(LameLoaderText(), "");
    EXPECT_EQ(LameMissingEntryPoint(), nullptr);
}

// The engine version is the installed LAME's, as its own front end states it.
TEST_F(AdapterTest, VersionIsTheInstalledLames) {
    // Reads the first line of the lame front end's output, stderr included, and takes the two
    // numbers after "version ". beVersion's engine major and minor must equal them.
    FILE* pipe = popen("lame --version 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    const char* at = std::strstr(line, "version ");
    ASSERT_NE(at, nullptr) << line;
    unsigned major = 0;
    unsigned minor = 0;
    ASSERT_EQ(std::sscanf(at, "version %u.%u", &major, &minor), 2) << line;

    BE_VERSION version;
    // A non-zero fill shows any field beVersion leaves unwritten. The last reserved byte must come
    // back as 0.
    std::memset(&version, 0xEE, sizeof version);
    beVersion(&version);
    // The interface version is fixed at 1.32, whatever LAME is installed.
    EXPECT_EQ(version.byDLLMajorVersion, 1);
    EXPECT_EQ(version.byDLLMinorVersion, 32);
    EXPECT_EQ(version.byMajorVersion, major);
    EXPECT_EQ(version.byMinorVersion, minor);
    // The build date only has to be plausible.
    EXPECT_GE(version.wYear, 1998);
    EXPECT_GE(version.byMonth, 1);
    EXPECT_LE(version.byMonth, 12);
    EXPECT_GE(version.byDay, 1);
    EXPECT_LE(version.byDay, 31);
    EXPECT_EQ(std::strncmp(version.zHomepage, "http", 4), 0) << version.zHomepage;
    EXPECT_EQ(version.btReserved[124], 0);
}

// ---- Opening a stream ---------------------------------------------------------

struct InitCase {
    // One tweak of the program defaults and the two figures beInitStream must report for it.
    const char* name;
    void (*adjust)(BE_CONFIG&);
    // An MPEG-1 frame holds 1152 samples per channel, so stereo needs 2 x 1152 = 2304 and mono
    // 1152. At the lower rates a frame holds 576: 22050 Hz stereo gives 1152 and 8000 Hz mono
    // gives 576.
    std::uint32_t samplesPerCall;  // both channels counted
    std::uint32_t bufferSize;
};

const InitCase kInitCases[] = {
    {"Mpeg1Stereo", [](BE_CONFIG&) {}, 2304, 8640},
    {"Mpeg1Stereo32000", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 32000; }, 2304, 8640},
    {"Mpeg2Stereo", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 22050; }, 1152, 7920},
    {"Mpeg1Mono", [](BE_CONFIG& c) { c.format.LHV1.nMode = BE_MP3_MODE_MONO; }, 1152, 8640},
    {"Mpeg25Mono",
     [](BE_CONFIG& c) {
         c.format.LHV1.nMode = BE_MP3_MODE_MONO;
         c.format.LHV1.dwReSampleRate = 8000;
     },
     576, 7920},
};

TEST_F(AdapterTest, StreamReportsSamplesPerCallAndOutputRoom) {
    for (const InitCase& c : kInitCases) {
        BE_CONFIG config = ProgramDefaults();
        c.adjust(config);
        // A copy taken before the call, to prove that beInitStream writes nothing back into the
        // caller's record.
        const BE_CONFIG before = config;
        std::uint32_t samples = 0;
        std::uint32_t room = 0;
        HBE_STREAM stream = 0;
        ASSERT_EQ(beInitStream(&config, &samples, &room, &stream), BE_ERR_SUCCESSFUL) << c.name;
        EXPECT_NE(stream, 0u) << c.name;
        EXPECT_EQ(samples, c.samplesPerCall) << c.name;
        EXPECT_EQ(room, c.bufferSize) << c.name;
        // dwMpegVersion and every other field stay as the caller set them.
        EXPECT_EQ(std::memcmp(&before, &config, sizeof config), 0) << c.name;
        EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL) << c.name;
    }
}

// A configuration beInitStream must refuse, and the exact error it must return.
struct RejectCase {
    const char* name;
    void (*adjust)(BE_CONFIG&);
    BE_ERR result;
};

// Each entry changes one field of the program defaults. The last swaps in the older Blade record
// type, which is refused as a format rather than for its parameters.
const RejectCase kRejectCases[] = {
    // LAME keeps no output rate outside the MPEG tables: "/RS=44000" is refused.
    {"OutputRate44000", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 44000; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"OutputRate96000", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 96000; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"NoInputRate", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"ModeOutOfRange", [](BE_CONFIG& c) { c.format.LHV1.nMode = 4; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"VbrMethodOutOfRange",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVbrMethod = 5;
     },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"BladeRecord", [](BE_CONFIG& c) { c.dwConfig = BE_CONFIG_MP3; }, BE_ERR_INVALID_FORMAT},
};

TEST_F(AdapterTest, RefusedConfigurationsOpenNoStream) {
    for (const RejectCase& c : kRejectCases) {
        BE_CONFIG config = ProgramDefaults();
        c.adjust(config);
        std::uint32_t samples = 0;
        std::uint32_t room = 0;
        // A non-zero start value, so the check proves that each refusal writes 0 into the handle.
        HBE_STREAM stream = 5;
        EXPECT_EQ(beInitStream(&config, &samples, &room, &stream), c.result) << c.name;
        EXPECT_EQ(stream, 0u) << c.name;
    }
    // The refusals took no stream slot.
    const HBE_STREAM stream = Open(ProgramDefaults());
    // Handle 1 is expected only when no slot is taken. This holds when none of the refusals kept a
    // slot and no earlier test left a stream open.
    EXPECT_EQ(stream, 1u);
    beCloseStream(stream);
}

TEST_F(AdapterTest, StreamSlotsRunOutAndComeBack) {
    std::vector<HBE_STREAM> open;
    // Opens streams until beInitStream refuses, for at most 64 tries. The refusal must be
    // BE_ERR_NO_MORE_HANDLES, and the asserts below need the limit to fall between 2 and 63
    // streams.
    for (int i = 0; i < 64; ++i) {
        BE_CONFIG config = ProgramDefaults();
        std::uint32_t samples = 0;
        std::uint32_t room = 0;
        HBE_STREAM stream = 0;
        const BE_ERR result = beInitStream(&config, &samples, &room, &stream);
        if (result != BE_ERR_SUCCESSFUL) {
            EXPECT_EQ(result, BE_ERR_NO_MORE_HANDLES);
            break;
        }
        // Handles of streams that are open together must all differ.
        EXPECT_EQ(std::count(open.begin(), open.end(), stream), 0) << "handle given twice";
        open.push_back(stream);
    }
    ASSERT_GE(open.size(), 2u);
    ASSERT_LT(open.size(), 64u);
    // Closing the first handle frees its slot, and the next open must hand out exactly that handle
    // again.
    EXPECT_EQ(beCloseStream(open[0]), BE_ERR_SUCCESSFUL);
    const HBE_STREAM again = Open(ProgramDefaults());
    EXPECT_EQ(again, open[0]);
    open[0] = again;
    // Every stream is closed, the reopened one included, so later tests find all slots free.
    for (HBE_STREAM stream : open) EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
}

TEST_F(AdapterTest, UnknownAndClosedHandlesAreRefused) {
    const HBE_STREAM closed = Open(ProgramDefaults());
    ASSERT_NE(closed, 0u);
    ASSERT_EQ(beCloseStream(closed), BE_ERR_SUCCESSFUL);
    // 2304 samples is one MPEG-1 stereo call, so any refusal below comes from the handle alone.
    std::vector<short> pcm(2304);
    std::vector<unsigned char> out(16384);
    // 0 is never handed out, 99 lies beyond the slots, and closed was valid a moment ago. Every
    // entry point that takes a handle must refuse all three.
    for (HBE_STREAM stream : {HBE_STREAM{0}, HBE_STREAM{99}, closed}) {
        // Starts non-zero, so the check proves that a refused encode resets the output count.
        std::uint32_t produced = 123;
        EXPECT_EQ(beEncodeChunk(stream, 2304, pcm.data(), out.data(), &produced), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(produced, 0u);
        EXPECT_EQ(beDeinitStream(stream, out.data(), &produced), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(beCloseStream(stream), BE_ERR_INVALID_HANDLE);
        // lame_set_num_channels takes the adapter's stream handle here and answers -1 for an
        // unknown one.
        EXPECT_EQ(lame_set_num_channels(stream, 2), -1);
    }
}

// ---- Mono output from stereo input --------------------------------------------

struct DownmixCase {
    const char* name;
    int left;
    int right;
    // The average of the two amplitudes: LeftOnly gives (16000 + 0) / 2 = 8000, AntiPhase gives
    // (12000 - 12000) / 2 = 0.
    int peak;  // expected peak of the mono output
};

// The same 1 kHz sine in both channels at the given amplitudes: the mono
// stream carries their average.
const DownmixCase kDownmixCases[] = {
    {"LeftOnly", 16000, 0, 8000},
    {"RightOnly", 0, 16000, 8000},
    {"InPhase", 12000, 12000, 12000},
    {"AntiPhase", 12000, -12000, 0},
};

TEST_F(AdapterTest, MonoStreamTakingStereoAveragesTheChannels) {
    ScratchDir dir;
    for (const DownmixCase& c : kDownmixCases) {
        BE_CONFIG config = ProgramDefaults();
        config.format.LHV1.nMode = BE_MP3_MODE_MONO;
        const std::string path = dir.File(std::string(c.name) + ".mp3");
        // One second of the stereo tone goes through a mono stream. FFmpeg must decode a single
        // channel of about one second.
        ASSERT_EQ(EncodeFile(config, StereoTone(1.0, c.left, 1000, c.right, 1000), path).failure, "") << c.name;
        const Decoded decoded = DecodeWithFfmpeg(path);
        ASSERT_EQ(decoded.exitStatus, 0) << c.name;
        ASSERT_EQ(decoded.channels, 1) << c.name;
        EXPECT_NEAR(decoded.Seconds(), 1.0, 0.1) << c.name;
        // Away from the fade-in of the encoder's delay and from the end.
        int peak = 0;
        // Skips 4410 samples at each end, 0.1 s of mono 44100 Hz. The 1200 tolerance allows for
        // encoding loss.
        for (std::size_t i = 4410; i + 4410 < decoded.pcm.size(); ++i)
            peak = std::max(peak, std::abs(int{decoded.pcm[i]}));
        EXPECT_NEAR(peak, c.peak, 1200) << c.name;
    }
}

TEST_F(AdapterTest, InputChannelsChangeOnlyBeforeTheFirstSamples) {
    BE_CONFIG config = ProgramDefaults();
    config.format.LHV1.nMode = BE_MP3_MODE_MONO;
    const HBE_STREAM stream = Open(config);
    ASSERT_NE(stream, 0u);
    // Counts other than 1 and 2 are refused. Before any samples either count is taken, and
    // repeating a count is accepted.
    EXPECT_EQ(lame_set_num_channels(stream, 3), -1);
    EXPECT_EQ(lame_set_num_channels(stream, 0), -1);
    EXPECT_EQ(lame_set_num_channels(stream, 1), 0);
    EXPECT_EQ(lame_set_num_channels(stream, 2), 0);
    EXPECT_EQ(lame_set_num_channels(stream, 2), 0);

    std::vector<short> pcm(2304);
    std::vector<unsigned char> out(16384);
    std::uint32_t produced = 0;
    ASSERT_EQ(beEncodeChunk(stream, 2304, pcm.data(), out.data(), &produced), BE_ERR_SUCCESSFUL);
    // Once samples have been fed, the count is fixed: 1 is refused, while 2, the count already in
    // use, still returns 0.
    EXPECT_EQ(lame_set_num_channels(stream, 1), -1);
    EXPECT_EQ(lame_set_num_channels(stream, 2), 0);
    EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
}

// ---- Header flags ---------------------------------------------------------------

struct FlagCase {
    const char* name;
    void (*adjust)(BE_CONFIG&);
    // The header bits every frame of the file must carry for this case.
    bool original;
    bool crc;
    bool privateBit;
    bool copyright;
};

// The defaults set only the original bit, so each later row flips exactly one bit against that.
const FlagCase kFlagCases[] = {
    {"Defaults", [](BE_CONFIG&) {}, true, false, false, false},
    {"NotOriginal", [](BE_CONFIG& c) { c.format.LHV1.bOriginal = 0; }, false, false, false, false},
    {"Crc", [](BE_CONFIG& c) { c.format.LHV1.bCRC = 1; }, true, true, false, false},
    {"Private", [](BE_CONFIG& c) { c.format.LHV1.bPrivate = 1; }, true, false, true, false},
    {"Copyright", [](BE_CONFIG& c) { c.format.LHV1.bCopyright = 1; }, true, false, false, true},
    // A record that ends before bPrivate (an older, shorter one) leaves every
    // later field at 0, whatever lies past its end.
    {"ShortRecord",
     [](BE_CONFIG& c) {
         // bCRC is set past the 48-byte end on purpose, and the expected row shows it ignored.
         // bOriginal, also past the end, reads as 0, so the original bit is clear too.
         c.format.LHV1.dwStructSize = 48;
         c.format.LHV1.bCRC = 1;
     },
     false, false, false, false},
};

TEST_F(AdapterTest, HeaderFlagsFollowTheRecord) {
    ScratchDir dir;
    // Half a second with a different pitch in each channel, shared by all flag cases.
    const std::vector<std::int16_t> tone = StereoTone(0.5, 8000, 440, 8000, 550);
    for (const FlagCase& c : kFlagCases) {
        BE_CONFIG config = ProgramDefaults();
        c.adjust(config);
        const std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_EQ(EncodeFile(config, tone, path).failure, "") << c.name;
        const Decoded decoded = DecodeWithFfmpeg(path);
        EXPECT_EQ(decoded.exitStatus, 0) << c.name;
        EXPECT_EQ(decoded.errors, "") << c.name;
        const Mp3Layout layout = ReadMp3Layout(ReadFileBytes(path));
        // The file must be an unbroken run of MPEG frames. Each frame's flags are checked, and a
        // mismatch prints the frame's offset.
        ASSERT_TRUE(layout.tiled) << c.name;
        for (const Mp3Frame& frame : layout.frames) {
            EXPECT_EQ(frame.original, c.original) << c.name << " at " << frame.offset;
            EXPECT_EQ(frame.crc, c.crc) << c.name << " at " << frame.offset;
            EXPECT_EQ(frame.privateBit, c.privateBit) << c.name << " at " << frame.offset;
            EXPECT_EQ(frame.copyright, c.copyright) << c.name << " at " << frame.offset;
        }
    }
}

// ---- The VBR header after the stream is closed -------------------------------------

class VbrHeaderTest : public AdapterTest {
protected:
    ScratchDir dir;
    // Recreated for each test: one second of stereo tone with different amplitudes and pitches in
    // the two channels.
    const std::vector<std::int16_t> tone = StereoTone(1.0, 10000, 440, 7000, 880);
};

// The frame kept from a closed VBR stream survives the opening of another VBR stream, and
// beWriteVBRHeader still writes it.
TEST_F(VbrHeaderTest, ClosedStreamsFrameWaitsPastTheNextOpen) {
    const std::string path = dir.File("a.mp3");
    ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
    // Until then the file starts with LAME's blank placeholder frame.
    const Mp3Layout blank = ReadMp3Layout(ReadFileBytes(path));
    ASSERT_TRUE(blank.tiled);
    EXPECT_EQ(blank.tag, "");

    const HBE_STREAM next = Open(VbrConfig());
    ASSERT_NE(next, 0u);
    EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    const std::vector<unsigned char> file = ReadFileBytes(path);
    const Mp3Layout layout = ReadMp3Layout(file);
    // The header must describe this file: its byte count equals the file size, and its frame count
    // covers every frame but the header frame itself.
    EXPECT_EQ(layout.tag, "Xing");
    EXPECT_EQ(layout.tagBytes, file.size());
    EXPECT_EQ(layout.tagFrames + 1, layout.frames.size());
    EXPECT_EQ(beCloseStream(next), BE_ERR_SUCCESSFUL);
}

TEST_F(VbrHeaderTest, FrameIsUsedOnce) {
    const std::string path = dir.File("a.mp3");
    ASSERT_EQ(EncodeFile(VbrConfig(), tone, path).failure, "");
    const std::vector<unsigned char> written = ReadFileBytes(path);
    // EncodeFile has already written the header and used the frame. A second call must fail and
    // leave the file byte for byte as it was.
    EXPECT_NE(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFileBytes(path), written);
}

TEST_F(VbrHeaderTest, LaterStreamWithoutHeaderDropsTheFrame) {
    const std::string path = dir.File("a.mp3");
    ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
    // Opening and closing a stream that asks for no header drops the kept frame. The later call
    // fails and the file keeps its blank placeholder.
    const HBE_STREAM plain = Open(ProgramDefaults());
    ASSERT_NE(plain, 0u);
    ASSERT_EQ(beCloseStream(plain), BE_ERR_SUCCESSFUL);
    EXPECT_NE(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadMp3Layout(ReadFileBytes(path)).tag, "");
}

TEST_F(VbrHeaderTest, MissingOrForeignFileIsLeftAlone) {
    const std::string path = dir.File("a.mp3");
    ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
    // A path that does not exist is refused and must not be created.
    EXPECT_NE(beWriteVBRHeader(dir.File("missing.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_FALSE(std::ifstream(dir.File("missing.mp3")).good());

    // Encoded again, so a frame is kept for the second check whatever the failed call did with the
    // first.
    ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
    const std::string foreign = dir.File("zeros.mp3");
    // 4096 zero bytes hold no MPEG frame, so the call must refuse the file and leave it unchanged.
    const std::vector<unsigned char> zeros(4096, 0);
    WriteFile(foreign, zeros);
    EXPECT_NE(beWriteVBRHeader(foreign.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFileBytes(foreign), zeros);
}

// A link or a second name at the name the header is written under: the
// file it leads to is left as it is.
TEST_F(VbrHeaderTest, LinkedFileIsLeftAlone) {
    const std::string path = dir.File("a.mp3");
    // Runs once with a symbolic link and once with a hard link. Each round re-encodes so that a
    // frame is kept, and removes the extra name at the end.
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "second name" : "link");
        ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
        const std::vector<unsigned char> written = ReadFileBytes(path);
        const std::string other = dir.File(hardLink ? "second.mp3" : "link.mp3");
        ASSERT_EQ(hardLink ? link(path.c_str(), other.c_str()) : symlink(path.c_str(), other.c_str()), 0);
        EXPECT_NE(beWriteVBRHeader(other.c_str()), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(ReadFileBytes(path), written);
        ASSERT_EQ(unlink(other.c_str()), 0);
    }
}

TEST_F(VbrHeaderTest, FrameGoesAfterAnId3v2Tag) {
    const std::string path = dir.File("a.mp3");
    ASSERT_EQ(EncodeWithoutHeader(VbrConfig(), tone, path).failure, "");
    const std::vector<unsigned char> audio = ReadFileBytes(path);
    // A tag of 10 header bytes and a 20-byte body (its size as a synchsafe integer).
    std::vector<unsigned char> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    tagged.insert(tagged.end(), audio.begin(), audio.end());
    WriteFile(path, tagged);

    // The header must land in the first audio frame after the 30 tag bytes. The file length and
    // the tag bytes stay as they were, and tagBytes counts only the audio part.
    ASSERT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    const std::vector<unsigned char> file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), tagged.size());
    EXPECT_TRUE(std::equal(tagged.begin(), tagged.begin() + 30, file.begin()));
    const Mp3Layout layout = ReadMp3Layout(std::vector<unsigned char>(file.begin() + 30, file.end()));
    EXPECT_TRUE(layout.tiled);
    EXPECT_EQ(layout.tag, "Xing");
    EXPECT_EQ(layout.tagBytes, audio.size());
}

}  // namespace
