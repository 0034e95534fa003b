// What the virtual drive is pointed at is read within bounds: cue sheets,
// profiles and track files must be regular files (a FIFO is refused at once
// instead of blocking the open), a cue sheet or profile holds at most 1 MiB
// (a larger or endless one is refused after a bounded read), a disc that
// cannot be loaded keeps none of its files open, each file a sheet names is
// opened once however often it is named, and no file is so large that the
// disc's addresses wrap.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/wave_file.h"
#include "tests/support/stdio_capture.h"
#include "tests/virtual/layer_client.h"

namespace {

using testsupport::OpenDescriptorCount;
using testsupport::StderrCapture;
using vtest::Layer;
using vtest::Outcome;
using vtest::ScratchDir;

constexpr std::size_t kMiB = std::size_t(1) << 20;

// A load that hangs (a FIFO opened for reading waits for a writer) ends the
// test process with SIGALRM instead of holding the suite until its time limit.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const std::string kTrackLines = "  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";

// A one-track disc of ten Mode 1 sectors in "data.iso"; the cue sheet's path.
std::string WriteGoodDisc(const ScratchDir& dir, const std::string& name = "Good") {
    dir.Write("data.iso", vtest::Pattern(10 * 2048, 7));
    dir.Write(name + ".cue", "FILE \"data.iso\" BINARY\r\n" + kTrackLines);
    return dir.File(name + ".cue");
}

// 51 FILE lines, each opened before the last track's INDEX 01 turns out to
// lie beyond the end of its file.
std::string WriteDiscWithBadLastIndex(const ScratchDir& dir) {
    dir.Write("short.bin", std::string(2352, '\0'));
    std::string cue;
    for (int t = 1; t <= 51; ++t) {
        char track[64];
        std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\r\n    INDEX 01 %s\r\n", t,
                      t < 51 ? "00:00:00" : "10:00:00");
        cue += "FILE \"short.bin\" BINARY\r\n";
        cue += track;
    }
    dir.Write("Bad.cue", cue);
    return dir.File("Bad.cue");
}

void ExpectServes(Layer& layer, int index) {
    EXPECT_EQ(layer.Exec({0x00, 0, 0, 0, 0, 0}, nullptr, 0, index).status, aspi::SS_COMP);
    std::vector<std::uint8_t> sector(2048);
    Outcome read = layer.Exec({0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, sector.data(), 2048, index);
    EXPECT_EQ(read.status, aspi::SS_COMP);
    std::vector<std::uint8_t> stored = vtest::Pattern(10 * 2048, 7);
    EXPECT_EQ(sector, std::vector<std::uint8_t>(stored.begin() + 9 * 2048, stored.end()));
}

void ExpectNoDisc(Layer& layer, int index) {
    Outcome tur = layer.Exec({0x00, 0, 0, 0, 0, 0}, nullptr, 0, index);
    EXPECT_EQ(tur.status, aspi::SS_ERR);
    EXPECT_EQ(tur.key(), 2);
    EXPECT_EQ(tur.asc(), 0x3A);
}

// The kinds of file that are not regular files, made as `name` in the
// folder; the device is reached through a link, which is followed.
enum class Kind { Fifo, Folder, Device };

std::string MakeNonRegular(const ScratchDir& dir, Kind kind, const std::string& name = "odd") {
    std::string path = dir.File(name);
    switch (kind) {
    case Kind::Fifo: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Kind::Folder: EXPECT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case Kind::Device: EXPECT_EQ(symlink("/dev/null", path.c_str()), 0); break;
    }
    return path;
}

struct NonRegularCase {
    const char* name;
    Kind kind;
    const char* reason;
};

const NonRegularCase kNonRegular[] = {
    {"Fifo", Kind::Fifo, "a FIFO, not a regular file"},
    {"Folder", Kind::Folder, "a folder, not a regular file"},
    {"Device", Kind::Device, "a device, not a regular file"},
};

void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<NonRegularCase>& info) { return info.param.name; }

class NonRegularTrackFile : public ::testing::TestWithParam<NonRegularCase> {};

// A track file is reached beneath the sheet's folder only, so a device must
// be there itself (a link to /dev/null leads out of the folder).
TEST_P(NonRegularTrackFile, IsRefusedAtOnceWithItsReason) {
    ScratchDir dir;
    std::string odd = dir.File("odd");
    if (GetParam().kind != Kind::Device) MakeNonRegular(dir, GetParam().kind);
    else if (mknod(odd.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node can be made here";
    dir.Write("Odd.cue", "FILE \"odd\" BINARY\r\n" + kTrackLines);
    std::size_t before = OpenDescriptorCount();
    vdrive::DiscImage image;
    std::string error;
    {
        HangGuard guard(10);
        EXPECT_FALSE(vdrive::LoadDiscImage(dir.File("Odd.cue"), image, error));
    }
    EXPECT_EQ(error, odd + ": " + GetParam().reason);
    EXPECT_TRUE(image.fds.empty());
    EXPECT_EQ(OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularTrackFile, ::testing::ValuesIn(kNonRegular), CaseName);

class NonRegularCueSheet : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularCueSheet, IsRefusedAtOnceWithItsReason) {
    ScratchDir dir;
    std::string odd = MakeNonRegular(dir, GetParam().kind);
    vdrive::DiscImage image;
    std::string error;
    {
        HangGuard guard(10);
        EXPECT_FALSE(vdrive::LoadDiscImage(odd, image, error));
    }
    EXPECT_EQ(error, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularCueSheet, ::testing::ValuesIn(kNonRegular), CaseName);

// The profile beside a good disc is not a regular file: the drive has no
// disc and the layer says why, without waiting for a writer of a FIFO.
class NonRegularProfile : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularProfile, LeavesTheDriveWithoutADisc) {
    ScratchDir dir;
    std::string cue = WriteGoodDisc(dir);
    MakeNonRegular(dir, GetParam().kind, "Good.drive");
    HangGuard guard(10);
    StderrCapture stderrText;
    Layer layer(cue);
    layer.SupportInfo();
    std::string said = stderrText.Finish();
    EXPECT_EQ(said, "ORVEX_VIRTUAL_DISC: " + dir.File("Good.drive") + ": " + GetParam().reason + "\n");
    ExpectNoDisc(layer, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularProfile, ::testing::ValuesIn(kNonRegular), CaseName);

TEST(TrackFileFifo, GivesADriveWithoutADiscAndItsReason) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.File("track.bin").c_str(), 0600), 0);
    dir.Write("Game.cue", "FILE \"track.bin\" BINARY\r\n" + kTrackLines);
    HangGuard guard(10);
    StderrCapture stderrText;
    Layer layer(dir.File("Game.cue"));
    layer.SupportInfo();
    EXPECT_EQ(stderrText.Finish(), "ORVEX_VIRTUAL_DISC: " + dir.File("Game.cue") + ": " + dir.File("track.bin") +
                                       ": a FIFO, not a regular file\n");
    ExpectNoDisc(layer, 0);
}

// A WAVE file is walked chunk by chunk up to its data: a file of many empty
// chunks is refused after a bounded walk instead of costing a read each.
TEST(WaveChunks, AThousandBeforeTheDataAreTheMost) {
    for (int junk : {999, 1000}) {
        ScratchDir dir;
        std::vector<std::uint8_t> pcm = vtest::Pattern(2352, 5);
        std::vector<std::uint8_t> wave = vtest::WaveAround(pcm, false);
        // Empty chunks between "fmt " (ending at byte 36) and "data".
        std::vector<std::uint8_t> empty = {'j', 'u', 'n', 'k', 0, 0, 0, 0};
        for (int i = 0; i < junk; ++i) wave.insert(wave.begin() + 36, empty.begin(), empty.end());
        dir.Write("t.wav", wave);
        FILE* f = std::fopen(dir.File("t.wav").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::uint64_t offset = 0, length = 0;
        std::string error;
        bool found = vdrive::FindWaveData(fileno(f), offset, length, error);
        std::fclose(f);
        if (junk == 999) {
            EXPECT_TRUE(found) << error;
            EXPECT_EQ(offset, 36u + 8u * 999 + 8);
            EXPECT_EQ(length, pcm.size());
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(error, "WAVE file has more than 1000 chunks before its data");
        }
    }
}

// File names and quoted lines come from the sheet: an escape sequence in one
// must not reach the terminal through the layer's complaint.
TEST(Complaints, ShowControlBytesAsUnderscores) {
    ScratchDir dir;
    dir.Write("Game.cue", "FILE \"a\x1b[2J\tb\x9b\x7f\xe9.bin\" BINARY\r\n" + kTrackLines);
    StderrCapture stderrText;
    Layer layer(dir.File("Game.cue"));
    layer.SupportInfo();
    EXPECT_EQ(stderrText.Finish(), "ORVEX_VIRTUAL_DISC: " + dir.File("Game.cue") + ": " +
                                       dir.File("a_[2J_b__\xe9.bin") + ": No such file or directory\n");
    ExpectNoDisc(layer, 0);
}

// A cue sheet of exactly 1 MiB is read; one byte more is refused.
TEST(CueSheetSize, OneMebibyteIsTheMost) {
    ScratchDir dir;
    dir.Write("data.iso", vtest::Pattern(10 * 2048, 7));
    std::string sheet = "FILE \"data.iso\" BINARY\r\n" + kTrackLines;
    std::string padded = sheet + std::string(kMiB - sheet.size() - 2, ' ') + "\r\n";
    ASSERT_EQ(padded.size(), kMiB);
    dir.Write("Exact.cue", padded);
    dir.Write("Over.cue", padded + "\n");
    vdrive::DiscImage image;
    std::string error;
    EXPECT_TRUE(vdrive::LoadDiscImage(dir.File("Exact.cue"), image, error)) << error;
    vdrive::CloseDiscImage(image);
    vdrive::DiscImage over;
    EXPECT_FALSE(vdrive::LoadDiscImage(dir.File("Over.cue"), over, error));
    EXPECT_EQ(error, "larger than 1 MiB");
}

// A huge sparse cue sheet is refused without being read into memory.
TEST(CueSheetSize, AHugeSparseFileIsNotRead) {
    ScratchDir dir;
    std::string path = dir.File("Huge.cue");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), off_t(64 * kMiB)), 0);
    std::fclose(f);
    long peakBefore = PeakResidentKiB();
    vdrive::DiscImage image;
    std::string error;
    EXPECT_FALSE(vdrive::LoadDiscImage(path, image, error));
    EXPECT_EQ(error, "larger than 1 MiB");
    EXPECT_LT(PeakResidentKiB() - peakBefore, 8 * 1024) << "KiB of peak memory more";
}

// A profile of exactly 1 MiB is read; one byte more is refused, even though
// its first 1 MiB reads well.
class ProfileSize : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileSize, OneMebibyteIsTheMost) {
    bool over = GetParam();
    ScratchDir dir;
    std::string cue = WriteGoodDisc(dir);
    std::string profile = "vendor = SIZED\n";
    profile += std::string(kMiB - profile.size() - 1, '#') + "\n";
    if (over) profile += "\n";
    dir.Write("Good.drive", profile);
    StderrCapture stderrText;
    Layer layer(cue);
    layer.SupportInfo();
    std::string said = stderrText.Finish();
    if (over) {
        EXPECT_EQ(said, "ORVEX_VIRTUAL_DISC: " + dir.File("Good.drive") + ": larger than 1 MiB\n");
        ExpectNoDisc(layer, 0);
    } else {
        EXPECT_EQ(said, "");
        ExpectServes(layer, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProfileSize, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OneByteMore" : "Exactly");
                         });

TEST(FailedLoads, CloseEveryFileTheyOpened) {
    ScratchDir dir;
    std::string bad = WriteDiscWithBadLastIndex(dir);
    std::string good = WriteGoodDisc(dir);
    std::size_t before = OpenDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        vdrive::DiscImage image;
        std::string error;
        ASSERT_FALSE(vdrive::LoadDiscImage(bad, image, error));
        ASSERT_EQ(error, "INDEX lies beyond the end of short.bin");
        EXPECT_TRUE(image.fds.empty());
        EXPECT_TRUE(image.extents.empty());
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    vdrive::DiscImage image;
    std::string error;
    ASSERT_TRUE(vdrive::LoadDiscImage(good, image, error)) << error;
    EXPECT_EQ(image.leadout, 10u);
    vdrive::CloseDiscImage(image);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// The layer loads a hundred discs that fail after opening their files, then
// a good one, under a descriptor limit the leaked files would exhaust.
TEST(FailedLoads, AGoodDiscAfterAHundredFailedOnesServes) {
    ScratchDir dir;
    std::string bad = WriteDiscWithBadLastIndex(dir);
    std::string discs;
    for (int i = 0; i < 100; ++i) discs += bad + ":";
    discs += WriteGoodDisc(dir);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    {
        StderrCapture stderrText;
        Layer layer(discs);
        std::size_t before = OpenDescriptorCount();
        layer.SupportInfo();
        EXPECT_EQ(OpenDescriptorCount(), before + 1) << "only the good disc's file stays open";
        std::string said = stderrText.Finish();
        EXPECT_EQ(said.find("Too many open files"), std::string::npos) << said;
        ExpectNoDisc(layer, 0);
        ExpectNoDisc(layer, 99);
        ExpectServes(layer, 100);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

// A sheet that names one file on every FILE line holds one descriptor for
// it, however many lines there are, under a descriptor limit far below them.
TEST(ManyFileLines, OneFileNamedFortyThousandTimesIsOpenedOnce) {
    ScratchDir dir;
    std::vector<std::uint8_t> pcm = vtest::Pattern(4 * 2352, 9);
    dir.Write("chunky.wav", vtest::WaveAround(pcm, true));
    std::string sheet;
    for (int i = 0; i < 40000; ++i) sheet += "FILE \"chunky.wav\" WAVE\r\n";
    sheet += "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    sheet += "FILE \"./chunky.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:01\r\n";
    ASSERT_LE(sheet.size(), kMiB);
    dir.Write("Chunky.cue", sheet);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    vdrive::DiscImage image;
    std::string error;
    const bool loaded = vdrive::LoadDiscImage(dir.File("Chunky.cue"), image, error);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(image.fds.size(), 1u) << "a second name of the same file shares its descriptor too";
    // Track 2 starts a sector into the same file, after track 1's four.
    ASSERT_EQ(image.tracks.size(), 2u);
    EXPECT_EQ(image.tracks[1].start, 5u);
    EXPECT_EQ(image.leadout, 8u);
    vdrive::CloseDiscImage(image);
}

// Sparse files whose sectors (alone or together) run past 2^32: refused as
// too long for a disc instead of wrapping to a few sectors.
TEST(HugeTrackFiles, AreLongerThanADiscNotAFewSectors) {
    constexpr std::uint64_t kTiB = std::uint64_t(1) << 40;
    struct HugeCase {
        const char* label;
        std::vector<std::uint64_t> bytes;  // of each file, one Mode 1 track each
    };
    const HugeCase cases[] = {
        {"one file of 8 TiB and ten sectors", {8 * kTiB + 10 * 2048}},
        {"two files of 4 TiB and five sectors", {4 * kTiB + 5 * 2048, 4 * kTiB + 5 * 2048}},
        {"just past 99:59:74", {std::uint64_t(449850) * 2048}},
    };
    for (const HugeCase& c : cases) {
        ScratchDir dir;
        std::string sheet;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            const std::string name = "huge" + std::to_string(i) + ".iso";
            FILE* f = std::fopen(dir.File(name).c_str(), "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ftruncate(fileno(f), off_t(c.bytes[i])), 0) << c.label;
            std::fclose(f);
            char track[96];
            std::snprintf(track, sizeof track, "  TRACK %02zu MODE1/2048\r\n    INDEX 01 00:00:00\r\n", i + 1);
            sheet += "FILE \"" + name + "\" BINARY\r\n" + track;
        }
        dir.Write("Huge.cue", sheet);
        vdrive::DiscImage image;
        std::string error;
        EXPECT_FALSE(vdrive::LoadDiscImage(dir.File("Huge.cue"), image, error))
            << c.label << ": lead-out " << image.leadout;
        EXPECT_EQ(error, "the disc is longer than 99:59:74") << c.label;
        EXPECT_TRUE(image.fds.empty()) << c.label;
        vdrive::CloseDiscImage(image);
    }
}

}  // namespace
