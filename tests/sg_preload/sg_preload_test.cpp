// The stand-in /dev/srN nodes (preloaded into this test by its ctest run)
// and the layer for real drives driven through them: the listing of /dev,
// open, SG_IO with the drive's sense data, late and never-answering
// commands, and requests the kernel would refuse.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aspi/abi.h"
#include "tests/support/virtual_rip.h"

namespace {

using vrip::TrackKind;

constexpr std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
// READ(10) of one sector at LBA 0, which is audio: 5/64/00.
constexpr std::uint8_t kRead10Audio[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};

// A disc of an audio and a data track, with the drive profile given, served
// as the stand-in's nodes for as long as the object lives.
class StandInDisc {
public:
    explicit StandInDisc(const std::string& profile, int copies = 1, const std::string& denied = "",
                         vrip::Fill fill = vrip::Fill::Zeros) {
        vrip::DiscSpec spec = vrip::ExactLayout({0, 300, 500}, {TrackKind::Audio, TrackKind::Mode1}, fill);
        spec.driveProfile = profile;
        error = vrip::WriteDisc(spec, dir_.path(), disc_);
        std::string list = disc_.cuePath;
        for (int i = 1; i < copies; ++i) list += ":" + disc_.cuePath;
        setenv("ORVEX_SG_PRELOAD_DISC", list.c_str(), 1);
        setenv("ORVEX_SG_PRELOAD_DENIED", denied.c_str(), 1);
    }
    ~StandInDisc() {
        unsetenv("ORVEX_SG_PRELOAD_DISC");
        unsetenv("ORVEX_SG_PRELOAD_DENIED");
    }
    std::string error;

private:
    vrip::ScratchDir dir_;
    vrip::VirtualDisc disc_;
};

// One SG_IO request as the layer sends it.
struct SgRequest {
    sg_io_hdr_t io{};
    std::uint8_t cdb[16] = {};
    std::uint8_t sense[32];
    std::vector<std::uint8_t> data;

    SgRequest(const std::uint8_t* command, std::size_t length, std::size_t dataLength, unsigned timeout = 2000) {
        std::memcpy(cdb, command, length);
        std::memset(sense, 0xEE, sizeof sense);
        data.assign(dataLength, 0);
        io.interface_id = 'S';
        io.dxfer_direction = dataLength > 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        io.cmd_len = static_cast<unsigned char>(length);
        io.cmdp = cdb;
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        io.dxfer_len = static_cast<unsigned>(dataLength);
        io.dxferp = data.empty() ? nullptr : data.data();
        io.timeout = timeout;
    }
};

std::vector<std::string> DevNodes() {
    std::vector<std::string> names;
    DIR* dir = opendir("/dev");
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "sr", 2) == 0) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

TEST(StandIn, ListsItsNodesInPlaceOfTheMachines) {
    StandInDisc disc("", 2, "1");
    ASSERT_EQ(disc.error, "");
    EXPECT_EQ(DevNodes(), (std::vector<std::string>{"sr0", "sr1"}));
    const int fd = open("/dev/sr0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    // A node the user may not open, and one that is not there at all.
    errno = 0;
    EXPECT_EQ(open("/dev/sr1", O_RDONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(open("/dev/sr2", O_RDONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
    int version = 0;
    EXPECT_EQ(ioctl(fd, SG_GET_VERSION_NUM, &version), 0);
    EXPECT_GE(version, 30000);
    EXPECT_EQ(close(fd), 0);
}

TEST(StandIn, WithoutADiscTheMachineHasNoDrives) {
    unsetenv("ORVEX_SG_PRELOAD_DISC");
    EXPECT_EQ(DevNodes(), std::vector<std::string>{});
    errno = 0;
    EXPECT_EQ(open("/dev/sr0", O_RDONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SgIo, GoodCommandsTransferTheReply) {
    StandInDisc disc("vendor = PLEXTOR\nproduct = CD-R PX-W4012A\nrevision = 1.07\n");
    ASSERT_EQ(disc.error, "");
    const int fd = open("/dev/sr0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    SgRequest inquiry(kInquiry, sizeof kInquiry, 36);
    ASSERT_EQ(ioctl(fd, SG_IO, &inquiry.io), 0);
    EXPECT_EQ(inquiry.io.status, 0);
    EXPECT_EQ(inquiry.io.host_status, 0);
    EXPECT_EQ(inquiry.io.driver_status, 0);
    EXPECT_EQ(inquiry.io.sb_len_wr, 0);
    EXPECT_EQ(inquiry.io.info & SG_INFO_CHECK, 0u);
    EXPECT_EQ(inquiry.data[0] & 0x1F, 5);  // CD-ROM
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&inquiry.data[8]), 28), "PLEXTOR CD-R PX-W4012A  1.07");
    EXPECT_EQ(inquiry.sense[0], 0xEE);
    SgRequest ready(kTestUnitReady, sizeof kTestUnitReady, 0);
    ASSERT_EQ(ioctl(fd, SG_IO, &ready.io), 0);
    EXPECT_EQ(ready.io.status, 0);
    close(fd);
}

// The two short reads a host driver lets through as good: one with the
// residual set (the bytes never sent), one padded with zeros and a residual
// of 0. A buffer larger than the command asks for shows a residual too.
TEST(SgIo, ShortReadsComeBackGoodWithOrWithoutTheirResidual) {
    StandInDisc disc("short-read = 305 x1\nzero-fill = 310 x1\n", 1, "", vrip::Fill::Pattern);
    ASSERT_EQ(disc.error, "");
    const int fd = open("/dev/sr0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint8_t read300[10] = {0x28, 0, 0, 0, 0x01, 0x2C, 0, 0, 10, 0};
    for (int time = 0; time < 2; ++time) {
        SgRequest read(read300, sizeof read300, 10 * 2048);
        ASSERT_EQ(ioctl(fd, SG_IO, &read.io), 0);
        EXPECT_EQ(read.io.status, 0);
        EXPECT_EQ(read.io.host_status, 0);
        EXPECT_EQ(read.io.driver_status, 0);
        EXPECT_EQ(read.io.info & SG_INFO_CHECK, 0u);
        EXPECT_EQ(read.io.resid, time == 0 ? 5 * 2048 : 0) << time;
    }
    const std::uint8_t read308[10] = {0x28, 0, 0, 0, 0x01, 0x34, 0, 0, 4, 0};
    SgRequest padded(read308, sizeof read308, 4 * 2048);
    std::fill(padded.data.begin(), padded.data.end(), 0xEE);
    ASSERT_EQ(ioctl(fd, SG_IO, &padded.io), 0);
    EXPECT_EQ(padded.io.status, 0);
    EXPECT_EQ(padded.io.resid, 0);
    EXPECT_TRUE(std::all_of(padded.data.begin() + 2 * 2048, padded.data.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(padded.data.begin(), padded.data.begin() + 2048, [](std::uint8_t v) { return v == 0; }));
    const std::uint8_t readOne[10] = {0x28, 0, 0, 0, 0x01, 0x40, 0, 0, 1, 0};
    SgRequest roomy(readOne, sizeof readOne, 63504);
    ASSERT_EQ(ioctl(fd, SG_IO, &roomy.io), 0);
    EXPECT_EQ(roomy.io.status, 0);
    EXPECT_EQ(roomy.io.resid, 63504 - 2048);
    close(fd);
}

// The drive's sense goes into sbp, cut to mx_sb_len; sb_len_wr says how much.
TEST(SgIo, CheckConditionBringsTheSenseCutToItsRoom) {
    StandInDisc disc("");
    ASSERT_EQ(disc.error, "");
    const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (unsigned room : {32u, 18u, 13u, 0u}) {
        SgRequest read(kRead10Audio, sizeof kRead10Audio, 2048);
        read.io.mx_sb_len = static_cast<unsigned char>(room);
        ASSERT_EQ(ioctl(fd, SG_IO, &read.io), 0);
        EXPECT_EQ(read.io.status, 0x02) << room;
        EXPECT_EQ(read.io.masked_status, 0x01) << room;
        EXPECT_EQ(read.io.driver_status, 0x08) << room;
        EXPECT_EQ(read.io.host_status, 0) << room;
        EXPECT_NE(read.io.info & SG_INFO_CHECK, 0u);
        const unsigned written = room < 18 ? room : 18;
        EXPECT_EQ(read.io.sb_len_wr, written) << room;
        if (written >= 14) {
            EXPECT_EQ(read.sense[0], 0x70);
            EXPECT_EQ(read.sense[2], 0x05);
            EXPECT_EQ(read.sense[7], 10);
            EXPECT_EQ(read.sense[12], 0x64);
            EXPECT_EQ(read.sense[13], 0x00);
        }
        for (std::size_t i = written; i < sizeof read.sense; ++i) EXPECT_EQ(read.sense[i], 0xEE) << room << " " << i;
    }
    close(fd);
}

// Late answers take their delay; a command that takes longer than the
// request's timeout, or never answers, ends at the timeout with the host
// status of a timeout and never reaches the drive.
struct TimingCase {
    const char* name;
    const char* profile;
    unsigned timeout;
    bool timesOut;
    unsigned leastMs;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class SgTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(SgTiming, AnswersAfterItsDelayOrTimesOut) {
    const TimingCase& c = GetParam();
    StandInDisc disc(c.profile);
    ASSERT_EQ(disc.error, "");
    const int fd = open("/dev/sr0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    SgRequest inquiry(kInquiry, sizeof kInquiry, 36, c.timeout);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ioctl(fd, SG_IO, &inquiry.io), 0);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, c.leastMs);
    EXPECT_LT(elapsed, c.leastMs + 1500);
    EXPECT_GE(inquiry.io.duration, c.leastMs);
    EXPECT_EQ(inquiry.io.status, 0);
    EXPECT_EQ(inquiry.io.sb_len_wr, 0);
    EXPECT_EQ(inquiry.io.host_status, c.timesOut ? 0x03 : 0);
    EXPECT_EQ((inquiry.io.info & SG_INFO_CHECK) != 0, c.timesOut);
    EXPECT_EQ(inquiry.data[8], c.timesOut ? 0 : 'O');  // "ORVEX" only when the drive answered
    // The rule was for the first command only: the next answers at once.
    SgRequest again(kInquiry, sizeof kInquiry, 36, c.timeout);
    ASSERT_EQ(ioctl(fd, SG_IO, &again.io), 0);
    EXPECT_EQ(again.io.host_status, 0);
    EXPECT_LT(again.io.duration, 200u);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SgTiming,
                         testing::Values(TimingCase{"Late", "late = INQUIRY 300 x1\n", 2000, false, 300},
                                         TimingCase{"LaterThanTheTimeout", "late = INQUIRY 3000 x1\n", 400, true, 400},
                                         TimingCase{"Never", "never = INQUIRY x1\n", 500, true, 500}),
                         [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// What the kernel refuses before any command reaches the drive.
TEST(SgIo, RefusesMalformedRequests) {
    StandInDisc disc("");
    ASSERT_EQ(disc.error, "");
    const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct Row {
        const char* name;
        void (*spoil)(sg_io_hdr_t&);
        int error;
    };
    const Row rows[] = {
        {"interface", [](sg_io_hdr_t& io) { io.interface_id = 'Q'; }, EINVAL},
        {"no command", [](sg_io_hdr_t& io) { io.cmd_len = 0; }, EINVAL},
        {"command too long", [](sg_io_hdr_t& io) { io.cmd_len = 17; }, EINVAL},
        {"command missing", [](sg_io_hdr_t& io) { io.cmdp = nullptr; }, EFAULT},
        {"buffer missing", [](sg_io_hdr_t& io) { io.dxferp = nullptr; }, EFAULT},
        {"both directions", [](sg_io_hdr_t& io) { io.dxfer_direction = SG_DXFER_TO_FROM_DEV; }, EINVAL},
        {"scatter list", [](sg_io_hdr_t& io) { io.iovec_count = 2; }, EINVAL},
    };
    for (const Row& row : rows) {
        SgRequest inquiry(kInquiry, sizeof kInquiry, 36);
        row.spoil(inquiry.io);
        errno = 0;
        EXPECT_EQ(ioctl(fd, SG_IO, &inquiry.io), -1) << row.name;
        EXPECT_EQ(errno, row.error) << row.name;
    }
    errno = 0;
    int value = 0;
    EXPECT_EQ(ioctl(fd, SG_GET_SCSI_ID, &value), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
}

// The layer's own timeout (15 s) ends a command the drive never answers; the
// request then reads as one that never completed, not as a failed one. The
// stand-in's kernel gives up after 1.5 s here, keeping the timeout the layer
// set on the command for the check.
TEST(SgLayer, ACommandTheDriveNeverAnswersStaysPending) {
    StandInDisc disc("never = INQUIRY x1\n");
    ASSERT_EQ(disc.error, "");
    const auto lastTimeout = reinterpret_cast<unsigned (*)()>(dlsym(RTLD_DEFAULT, "OrvexSgPreloadLastTimeout"));
    ASSERT_NE(lastTimeout, nullptr) << "the stand-in is not preloaded";
    setenv("ORVEX_SG_PRELOAD_TIMEOUT_MS", "1500", 1);
    void* layer = dlopen(SG_LAYER_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(layer, nullptr) << dlerror();
    auto send = reinterpret_cast<std::uint32_t (*)(void*)>(dlsym(layer, "SendASPI32Command"));
    ASSERT_NE(send, nullptr);
    std::uint8_t reply[36] = {};
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = aspi::SRB_DIR_IN;
    srb.SRB_CDBLen = sizeof kInquiry;
    std::memcpy(srb.CDBByte, kInquiry, sizeof kInquiry);
    srb.SRB_BufPointer = reply;
    srb.SRB_BufLen = sizeof reply;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_PostProc = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(&srb), aspi::SS_PENDING);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    unsetenv("ORVEX_SG_PRELOAD_TIMEOUT_MS");
    EXPECT_EQ(lastTimeout(), 15000u);
    EXPECT_EQ(srb.SRB_TargStat, 0);
    EXPECT_EQ(reply[8], 0);
    // The drive itself is still there for the next command.
    EXPECT_EQ(send(&srb), aspi::SS_COMP);
    EXPECT_EQ(reply[8], 'O');
    dlclose(layer);
}

// The built layer, loaded as the program loads it, on a machine whose first
// drive node cannot be opened and whose second holds the disc.
TEST(SgLayer, SendsItsCommandsThroughTheNodes) {
    StandInDisc disc("read-error = 310 3/11/00\n", 2, "0");
    ASSERT_EQ(disc.error, "");
    void* layer = dlopen(SG_LAYER_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(layer, nullptr) << dlerror();
    auto support = reinterpret_cast<std::uint32_t (*)()>(dlsym(layer, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<std::uint32_t (*)(void*)>(dlsym(layer, "SendASPI32Command"));
    ASSERT_NE(support, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(support(), 0x0101u);
    for (std::uint8_t target : {0, 1}) {
        aspi::SRB_GDEVBlock query{};
        query.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
        query.SRB_Target = target;
        EXPECT_EQ(send(&query), aspi::SS_COMP);
        EXPECT_EQ(query.SRB_DeviceType, aspi::DTYPE_CDROM);
        EXPECT_EQ(query.SRB_Rsvd1, '0' + target);
    }
    auto exec = [&](std::uint8_t target, const std::vector<std::uint8_t>& cdb, std::uint8_t* data,
                    std::uint32_t length) {
        aspi::SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
        srb.SRB_Target = target;
        srb.SRB_Flags = aspi::SRB_DIR_IN;
        srb.SRB_CDBLen = static_cast<std::uint8_t>(cdb.size());
        std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
        srb.SRB_BufPointer = data;
        srb.SRB_BufLen = length;
        srb.SRB_SenseLen = aspi::SENSE_LEN;
        srb.SRB_PostProc = -1;
        send(&srb);
        return srb;
    };
    std::uint8_t reply[2048] = {};
    EXPECT_EQ(exec(0, {0x12, 0, 0, 0, 36, 0}, reply, 36).SRB_Status, aspi::SS_NO_DEVICE);
    aspi::SRB_ExecSCSICmd inquiry = exec(1, {0x12, 0, 0, 0, 36, 0}, reply, 36);
    EXPECT_EQ(inquiry.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply + 8), 5), "ORVEX");
    // Data track from 300: sector 305 reads, 310 is the profile's bad spot.
    aspi::SRB_ExecSCSICmd good = exec(1, {0x28, 0, 0, 0, 0x01, 0x31, 0, 0, 1, 0}, reply, 2048);
    EXPECT_EQ(good.SRB_Status, aspi::SS_COMP);
    aspi::SRB_ExecSCSICmd bad = exec(1, {0x28, 0, 0, 0, 0x01, 0x36, 0, 0, 1, 0}, reply, 2048);
    EXPECT_EQ(bad.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(bad.SRB_TargStat, aspi::STATUS_CHKCOND);
    EXPECT_EQ(bad.SenseArea[2] & 0x0F, 0x03);
    EXPECT_EQ(bad.SenseArea[12], 0x11);
    EXPECT_EQ(bad.SenseArea[13], 0x00);
    dlclose(layer);
}

}  // namespace
