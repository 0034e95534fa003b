// What the program did against drives nobody here wrote: QEMU 7.2's emulated
// CD-ROM drives (ATAPI ide-cd, scsi-cd on virtio-scsi and on the LSI 53C895A)
// reached through Debian 12's kernel and its sr/sg drivers, exactly as on a
// user's machine. tests/qemu/boot ran the program in the guest and brought
// back each run's console text, exit status, time and files; these tests
// read them. The medium is the ISO 9660 image tests/qemu/make-media wrote, so
// every byte a run wrote can be held against the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "aspi/virtual/edc_ecc.h"
#include "tests/support/console_text.h"
#include "tests/support/digests.h"
#include "tests/support/scratch_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;

constexpr std::size_t kUserBytes = 2048;
constexpr std::size_t kRawBytes = 2352;
// A run that ends on a raw-sector fault must end "within seconds": no re-read
// of a drive that never returns raw sectors as they are. Guest time, under TCG.
constexpr double kPromptEndSeconds = 20.0;

constexpr char kReadCdRefused[] = "Error: This drive cannot read raw sectors (READ CD refused)\r\n";
constexpr char kMediumNotPresent[] = "Error: Medium not present\r\n";
constexpr char kFullTocLine[] = "Now reading full TOC... ";
constexpr char kFullTocNotice[] = "Notice: The drive's full TOC is not usable; the disc is taken as one session\r\n";
constexpr char kCdTextLine[] = "Checking for CD-TEXT data... ";

std::string RunsFolder() { return QEMU_RUNS_DIR; }

// One run of the program in the guest.
struct GuestRun {
    std::string folder;
    int status = -1;
    std::string console;
    double seconds = 0;
};

// A boot the host could not make (qemu-system-x86_64 cannot start here)
// left its reason; the tests of that boot are skipped with it.
std::string SkipReason(const std::string& boot) {
    const std::string skipped = RunsFolder() + "/" + boot + "/skipped";
    return PathExists(skipped) ? ReadFileText(skipped) : "";
}

// The run `name` of boot `boot`; a failure when the guest did not leave it.
bool LoadRun(const std::string& boot, const std::string& name, GuestRun& run) {
    run.folder = RunsFolder() + "/" + boot + "/guest/" + name;
    const std::string status = ReadFileText(run.folder + "/status");
    if (status.empty()) {
        ADD_FAILURE() << "the guest left no run '" << name << "' in " << run.folder;
        return false;
    }
    run.status = std::atoi(status.c_str());
    run.console = ReadFileText(run.folder + "/console.txt");
    double start = 0, end = 0;
    if (std::sscanf(ReadFileText(run.folder + "/uptime").c_str(), "%lf %lf", &start, &end) != 2) {
        ADD_FAILURE() << "run '" << name << "' has no times";
        return false;
    }
    run.seconds = end - start;
    return true;
}

// The files a run wrote, relative to its working folder.
std::vector<std::string> WrittenFiles(const GuestRun& run) {
    std::vector<std::string> files;
    for (const std::string& path : testsupport::FolderTree(run.folder + "/files")) {
        const std::string full = run.folder + "/files/" + path;
        if (std::filesystem::is_regular_file(full)) files.push_back(path);
    }
    return files;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> FilesEndingIn(const GuestRun& run, const std::vector<std::string>& endings) {
    std::vector<std::string> found;
    for (const std::string& f : WrittenFiles(run))
        for (const std::string& e : endings)
            if (EndsWith(f, e)) found.push_back(f);
    return found;
}

Bytes Medium() {
    const Bytes medium = ReadFileBytes(QEMU_MEDIA_DIR "/disc.iso");
    EXPECT_FALSE(medium.empty()) << "the medium " QEMU_MEDIA_DIR "/disc.iso cannot be read";
    EXPECT_EQ(medium.size() % kUserBytes, 0u);
    return medium;
}

// The raw frames a drive returns for the medium's sectors: Mode 1, BCD
// header addresses, EDC and ECC.
Bytes RawFrames(const Bytes& medium) {
    const std::size_t sectors = medium.size() / kUserBytes;
    Bytes raw(sectors * kRawBytes);
    for (std::size_t lba = 0; lba < sectors; ++lba) {
        std::uint8_t* frame = raw.data() + lba * kRawBytes;
        std::copy_n(medium.data() + lba * kUserBytes, kUserBytes, frame + 16);
        vdrive::CompleteMode1Frame(frame, static_cast<std::uint32_t>(lba));
    }
    return raw;
}

// The first LBA at which two images differ, for a message that says where.
std::string FirstDifference(const Bytes& got, const Bytes& want, std::size_t sectorBytes) {
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i)
        if (got[i] != want[i])
            return "first difference in sector " + std::to_string(i / sectorBytes) + " at byte " +
                   std::to_string(i % sectorBytes);
    return got.size() == want.size() ? "identical" : "sizes differ";
}

// The listing a drive holding the medium gives: one data track at LBA 0.
std::string ExpectedTocListing(std::size_t sectors) {
    const std::size_t frames = sectors + 150;
    char leadout[64];
    std::snprintf(leadout, sizeof leadout, "Leadout: %02zu:%02zu:%02zu\tLBA %06zu\r\n\r\n", frames / 4500,
                  frames / 75 % 60, frames % 75, sectors);
    return std::string("Track 01 Data  00:02:00 LBA=000000\r\n\r\n") + leadout;
}

// What followed "Checking for CD-TEXT data... " or "Now reading full TOC... "
// up to the end of its line.
std::string Verdict(const std::string& console, const std::string& line) {
    const std::size_t at = console.find(line);
    if (at == std::string::npos) return "<no such line>";
    const std::size_t from = at + line.size();
    return console.substr(from, console.find("\r\n", from) - from);
}

// A drive model holding the medium, and what QEMU 7.2 makes of it.
struct Model {
    const char* boot;      // tests/qemu/boot's name for it
    const char* identity;  // INQUIRY vendor, product and revision as listed
    bool ata;              // ATAPI: format taken from byte 9, so formats 2 and 5 come back as format 0
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.boot; }

const Model kModels[] = {
    {"ide-cd", "QEMU    QEMU DVD-ROM    2.5+", true},
    {"virtio-scsi", "QEMU    QEMU CD-ROM     2.5+", false},
    {"lsi", "QEMU    QEMU CD-ROM     2.5+", false},
};

class MediumModel : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override {
        const std::string reason = SkipReason(GetParam().boot);
        if (!reason.empty()) GTEST_SKIP() << reason;
    }
    bool Load(const char* name, GuestRun& run) { return LoadRun(GetParam().boot, name, run); }
};

TEST_P(MediumModel, DriveListing) {
    GuestRun run;
    ASSERT_TRUE(Load("devices", run));
    EXPECT_EQ(run.status, 0) << run.console;
    const std::string line = std::string("  1) [0:] ") + GetParam().identity + " - 0:0:0 (Use /1 for this drive)\r\n";
    EXPECT_EQ(testsupport::From(run.console, "Scanning for installed CD-ROM Devices...\r\n"),
              "Scanning for installed CD-ROM Devices...\r\n\r\n" + line)
        << run.console;
}

TEST_P(MediumModel, Toc) {
    GuestRun run;
    ASSERT_TRUE(Load("toc", run));
    const Bytes medium = Medium();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(testsupport::TocListing(run.console), ExpectedTocListing(medium.size() / kUserBytes)) << run.console;

    // No disc here holds CD-TEXT: the ATAPI drive answers the request with a
    // plain TOC, which is no CD-TEXT; the SCSI drives refuse it.
    const std::string cdText = Verdict(run.console, kCdTextLine);
    EXPECT_EQ(cdText, GetParam().ata ? "Not found..." : "Failure...") << run.console;

    // The ATAPI drive answers a full-TOC request with a plain TOC. The SCSI
    // drives give a full TOC, but the program asks with the MSF bit clear and
    // QEMU then puts A2h's and POINT 01h's addresses in LBA form where MSF
    // belongs (A2h reads 00:06:185, POINT 01h 00:00:00): it does not hold
    // either. (Asked with MSF set, QEMU's full TOC holds and would be "OK...".)
    EXPECT_NE(run.console.find(std::string(kFullTocLine) + "Failure...\r\n" + kFullTocNotice), std::string::npos)
        << run.console;
    EXPECT_EQ(FilesEndingIn(run, {".toc"}).size(), 1u) << "files: " << testing::PrintToString(WrittenFiles(run));
}

TEST_P(MediumModel, PlainRipIsTheSource) {
    GuestRun run;
    ASSERT_TRUE(Load("rip", run));
    const Bytes medium = Medium();
    EXPECT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> isos = FilesEndingIn(run, {".iso"});
    ASSERT_EQ(isos.size(), 1u) << "files: " << testing::PrintToString(WrittenFiles(run)) << "\n" << run.console;
    // The SCSI drives refuse READ HEADER and READ CD: the data track is
    // taken as Mode 1 from the TOC and a READ(10) of its first sector.
    const std::string mode1 = "Notice: The drive refuses READ HEADER and READ CD; Data Track 01 is taken as Mode 1\r\n";
    EXPECT_EQ(run.console.find(mode1) != std::string::npos, !GetParam().ata) << run.console;
    const Bytes iso = ReadFileBytes(run.folder + "/files/" + isos[0]);
    EXPECT_TRUE(iso == medium) << isos[0] << ": " << iso.size() << " bytes, "
                               << FirstDifference(iso, medium, kUserBytes);
    // The log vouches for the image by its hash; it must be the source's.
    const std::vector<std::string> logs = FilesEndingIn(run, {".log"});
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFileText(run.folder + "/files/" + logs[0]);
    EXPECT_NE(log.find("  SHA-1               : " + Sha1Hex(medium) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Result              : Rip finished: 1 tracks, no errors\r\n"), std::string::npos) << log;
}

// Whatever a raw run ends with, exit status 0 vouches for every byte.
void ExpectCleanOnlyIfExact(const GuestRun& run, const std::vector<std::string>& endings) {
    if (run.status != 0) return;
    const Bytes raw = RawFrames(Medium());
    const std::vector<std::string> tracks = FilesEndingIn(run, endings);
    ASSERT_EQ(tracks.size(), 1u) << "exit 0, files: " << testing::PrintToString(WrittenFiles(run));
    const Bytes got = ReadFileBytes(run.folder + "/files/" + tracks[0]);
    EXPECT_TRUE(got == raw) << "exit 0 with " << tracks[0] << " (" << got.size()
                            << " bytes) not the medium's raw sectors: " << FirstDifference(got, raw, kRawBytes);
}

TEST_P(MediumModel, Raw) {
    GuestRun run;
    ASSERT_TRUE(Load("raw", run));
    ExpectCleanOnlyIfExact(run, {".iso", ".bin"});
    EXPECT_EQ(run.status, 1) << run.console;
    if (GetParam().ata) {
        // Raw READ CD works here, but the frames carry binary header
        // addresses and no EDC/ECC: the sector check must catch it on the
        // first chunk and end the rip there, without re-reads.
        EXPECT_LT(run.seconds, kPromptEndSeconds) << run.console;
        EXPECT_EQ(run.console.find("Recovered:"), std::string::npos) << run.console;
        EXPECT_TRUE(EndsWith(run.console,
                             "File: 01 raw.iso\r\n\r\n"
                             "Error: The drive does not return raw sectors as they are on the disc:\r\n"
                             "every sector of LBA 000000 to 000026 failed its EDC check\r\n"))
            << run.console;
        const std::vector<std::string> logs = FilesEndingIn(run, {".log"});
        ASSERT_EQ(logs.size(), 1u) << testing::PrintToString(WrittenFiles(run));
        const std::string log = ReadFileText(run.folder + "/files/" + logs[0]);
        EXPECT_NE(log.find("Result              : Rip failed in track 01 at LBA 000000: The drive does not return raw "
                           "sectors as they are on the disc\r\n"),
                  std::string::npos)
            << log;
    } else {
        EXPECT_TRUE(EndsWith(run.console, kReadCdRefused)) << run.console;
        EXPECT_TRUE(FilesEndingIn(run, {".iso", ".bin", ".cue"}).empty())
            << "files: " << testing::PrintToString(WrittenFiles(run));
    }
}

TEST_P(MediumModel, Bin) {
    GuestRun run;
    ASSERT_TRUE(Load("bin", run));
    ExpectCleanOnlyIfExact(run, {".bin"});
    EXPECT_EQ(run.status, 1) << run.console;
    if (GetParam().ata) {
        // The ATAPI drive gives no sub-channel data: no preservation image.
        EXPECT_TRUE(EndsWith(run.console, "Error: /BIN needs a drive that reads sub-channel data\r\n")) << run.console;
    } else {
        EXPECT_TRUE(EndsWith(run.console, kReadCdRefused)) << run.console;
    }
    EXPECT_TRUE(FilesEndingIn(run, {".bin", ".cue"}).empty()) << "files: " << testing::PrintToString(WrittenFiles(run));
}

std::string ModelName(const testing::TestParamInfo<Model>& info) {
    std::string name = info.param.boot;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Qemu, MediumModel, testing::ValuesIn(kModels), ModelName);

// One boot holds an empty drive of each model, listed in this order.
struct EmptySlot {
    const char* model;
    const char* line;
};

const EmptySlot kEmptyDrives[] = {
    {"ide-cd", "  1) [0:] QEMU    QEMU DVD-ROM    2.5+ - 0:0:0 (Use /1 for this drive)\r\n"},
    {"virtio-scsi", "  2) [1:] QEMU    QEMU CD-ROM     2.5+ - 0:1:0 (Use /2 for this drive)\r\n"},
    {"lsi", "  3) [2:] QEMU    QEMU CD-ROM     2.5+ - 0:2:0 (Use /3 for this drive)\r\n"},
};

class EmptyDrives : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = SkipReason("empty");
        if (!reason.empty()) GTEST_SKIP() << reason;
    }
};

TEST_F(EmptyDrives, Listing) {
    GuestRun run;
    ASSERT_TRUE(LoadRun("empty", "devices", run));
    EXPECT_EQ(run.status, 0) << run.console;
    std::string lines = "Scanning for installed CD-ROM Devices...\r\n\r\n";
    for (const EmptySlot& d : kEmptyDrives) lines += d.line;
    EXPECT_EQ(testsupport::From(run.console, "Scanning for installed CD-ROM Devices...\r\n"), lines) << run.console;
    // The guest names the adapter behind each node; the listing's order must
    // be the models' for the runs below to be theirs.
    const std::string drives = ReadFileText(RunsFolder() + "/empty/guest/drives.txt");
    EXPECT_NE(drives.find("sr0 /sys/devices/pci0000:00/0000:00:01.1/ata"), std::string::npos) << drives;
    EXPECT_NE(drives.find("sr1 /sys/devices/pci0000:00/0000:00:02.0/virtio"), std::string::npos) << drives;
    EXPECT_NE(drives.find("sr2 /sys/devices/pci0000:00/0000:00:03.0/host"), std::string::npos) << drives;
}

// /TOC and a plain rip on each empty drive: the medium's absence, nothing written.
class EmptyDrive : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const std::string reason = SkipReason("empty");
        if (!reason.empty()) GTEST_SKIP() << reason;
    }
};

TEST_P(EmptyDrive, MediumNotPresent) {
    const int n = GetParam();
    for (const char* kind : {"toc", "rip"}) {
        SCOPED_TRACE(kind);
        GuestRun run;
        if (!LoadRun("empty", std::string(kind) + "-" + std::to_string(n), run)) continue;
        EXPECT_EQ(run.status, 1) << run.console;
        EXPECT_TRUE(EndsWith(run.console, std::string("Drive ID #") + std::to_string(n) +
                                              " was selected... Continuing...\r\n\r\n" + kMediumNotPresent))
            << run.console;
        EXPECT_TRUE(WrittenFiles(run).empty()) << testing::PrintToString(WrittenFiles(run));
    }
}

std::string EmptyDriveName(const testing::TestParamInfo<int>& info) {
    std::string name = kEmptyDrives[info.param - 1].model;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Qemu, EmptyDrive, testing::Values(1, 2, 3), EmptyDriveName);

}  // namespace
