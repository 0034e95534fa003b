// A stand-in for the kernel's optical drives, loaded with LD_PRELOAD by the
// tests of the layer for real drives: /dev/srN nodes that answer SG_IO from
// the virtual drive, so that open("/dev/sr0") and ioctl(SG_IO) run as they
// would on a machine with a drive.
//
//   ORVEX_SG_PRELOAD_DISC    cue sheets separated by ':'; each is one node
//                            (/dev/sr0, /dev/sr1, ...), more when its drive
//                            profile asks for several drives
//   ORVEX_SG_PRELOAD_DENIED  node numbers separated by ',' whose open fails
//                            with EACCES, as for a user outside the group
//   ORVEX_SG_PRELOAD_TIMEOUT_MS  when set, a command that outlasts the
//                            timeout its caller set is given up on after
//                            this many milliseconds instead, so that the
//                            tests of hung drives need not sleep through the
//                            layer's real timeout; the timeout the caller set
//                            is kept for OrvexSgPreloadLastTimeout()
//
// Every data-in command reports its residual (resid) as the kernel does:
// the bytes of dxfer_len the drive did not send, so a request longer than
// its command block asks for shows as one the drive ended short. A read a
// profile's short-read rule cuts reports good status with that residual; a
// zero-fill rule's read reports good status and no residual at all.
//
// Only the calls the layer makes are taken over: opendir/readdir/closedir of
// "/dev" (the machine's own srN entries are hidden, the stand-in nodes added),
// open of "/dev/srN" (a node not served is ENOENT, so no test ever reaches a
// real drive), ioctl on a descriptor it handed out, and close. Everything
// else goes on to the C library. The variables are read again whenever they
// changed while no node is open, so one test process can try several discs.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/abi.h"
#include "aspi/sg/sg_mapping.h"
#include "aspi/virtual/drive.h"

namespace {

// What a drive behind /dev/srN reports through the block layer's SG_IO.
constexpr std::uint16_t kDidError = 0x07;
constexpr std::uint16_t kDidTimeOut = 0x03;
constexpr std::uint16_t kDriverSense = 0x08;
constexpr unsigned kDefaultTimeoutMs = 60000;  // what the kernel takes for a timeout of 0
constexpr int kSgVersion = 30527;
constexpr std::size_t kFixedSenseLength = 18;
constexpr std::size_t kMaxCdbLength = 16;
constexpr std::size_t kMaxOpenDirs = 8;
constexpr std::size_t kMaxOpenNodes = 64;

struct Node {
    vdrive::VirtualDrive drive;
    bool denied = false;
};

struct OpenNode {
    int fd = -1;
    std::size_t node = 0;
};

// A listing of /dev: the real one first, then the stand-in nodes.
struct DevListing {
    DIR* dir = nullptr;
    bool realDone = false;
    std::size_t next = 0;
    dirent entry{};
};

// One lock for all of it, taken again by the C library calls the drive core
// makes (closing an image's files comes back through close()).
struct StandIn {
    std::recursive_mutex lock;
    std::string discVariable, deniedVariable;
    bool loaded = false;
    std::vector<std::unique_ptr<vdrive::DiscImage>> images;
    std::vector<std::unique_ptr<vdrive::DriveProfile>> profiles;
    std::vector<Node> nodes;
    OpenNode open[kMaxOpenNodes];
    DevListing listings[kMaxOpenDirs];
};

// Never destroyed: the program may close a node or list /dev after the
// static destructors have run.
StandIn& standIn = *new StandIn;

// The timeout the last command given up on had asked for (ms), 0 before any.
unsigned lastTimeoutAskedFor = 0;

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using OpendirFn = DIR* (*)(const char*);
using ReaddirFn = dirent* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);

// Names and profile lines may hold any byte: only printable ones reach stderr.
void Complain(const std::string& what, const std::string& why) {
    std::string line = "ORVEX_SG_PRELOAD_DISC: " + what + ": " + why;
    for (char& c : line) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) c = '_';
    }
    line += "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool AnyNodeOpen() {
    for (const OpenNode& o : standIn.open)
        if (o.fd >= 0) return true;
    return false;
}

void AddDisc(const std::string& cue) {
    auto profile = std::make_unique<vdrive::DriveProfile>();
    auto image = std::make_unique<vdrive::DiscImage>();
    std::string error;
    bool usable = vdrive::LoadDriveProfile(vdrive::ProfilePathFor(cue), *profile, error);
    if (!usable) Complain(vdrive::ProfilePathFor(cue), error);
    if (usable && !vdrive::LoadDiscImage(cue, *image, error)) {
        Complain(cue, error);
        usable = false;
    }
    for (std::uint32_t i = 0; i < profile->drives && standIn.nodes.size() < sglayer::kMaxDevices; ++i) {
        standIn.nodes.emplace_back();
        vdrive::InitDrive(standIn.nodes.back().drive, usable ? image.get() : nullptr, profile.get());
    }
    standIn.images.push_back(std::move(image));
    standIn.profiles.push_back(std::move(profile));
}

// Nodes keep their drive's state (readiness, speed, faults met) from one
// open to the next, as a drive does; only new variables make new drives.
void LoadIfChanged() {
    const std::string discs = Variable("ORVEX_SG_PRELOAD_DISC");
    const std::string denied = Variable("ORVEX_SG_PRELOAD_DENIED");
    if (standIn.loaded && (AnyNodeOpen() || (discs == standIn.discVariable && denied == standIn.deniedVariable)))
        return;
    for (auto& image : standIn.images) vdrive::CloseDiscImage(*image);
    standIn.images.clear();
    standIn.profiles.clear();
    standIn.nodes.clear();
    standIn.discVariable = discs;
    standIn.deniedVariable = denied;
    standIn.loaded = true;
    std::size_t pos = 0;
    while (pos < discs.size()) {
        std::size_t end = discs.find(':', pos);
        if (end == std::string::npos) end = discs.size();
        if (end > pos) AddDisc(discs.substr(pos, end - pos));
        pos = end + 1;
    }
    pos = 0;
    while (pos < denied.size()) {
        std::size_t end = denied.find(',', pos);
        if (end == std::string::npos) end = denied.size();
        int number = 0;
        const std::string name = "sr" + denied.substr(pos, end - pos);
        if (sglayer::ParseDeviceName(name.c_str(), number) && std::size_t(number) < standIn.nodes.size())
            standIn.nodes[std::size_t(number)].denied = true;
        pos = end + 1;
    }
}

OpenNode* FindOpen(int fd) {
    if (fd < 0) return nullptr;
    for (OpenNode& o : standIn.open)
        if (o.fd == fd) return &o;
    return nullptr;
}

DevListing* FindListing(DIR* dir) {
    if (dir == nullptr) return nullptr;
    for (DevListing& l : standIn.listings)
        if (l.dir == dir) return &l;
    return nullptr;
}

// Sleeps the whole time even when signals arrive: SG_IO on a block device
// does not end early for one either.
void SleepMilliseconds(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::uint32_t MillisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
    return ms < 0 ? 0 : static_cast<std::uint32_t>(ms);
}

// The delay a profile gives this command, counting its use: 0 for none,
// vdrive::kNever for a command that never completes.
std::uint32_t DelayFor(vdrive::VirtualDrive& drive, std::uint8_t opcode) {
    const std::vector<vdrive::TimingRule>& rules = drive.profile->timing;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].opcode != opcode || (rules[i].times != 0 && drive.timingHits[i] >= rules[i].times)) continue;
        ++drive.timingHits[i];
        return rules[i].delayMs;
    }
    return 0;
}

// The request as the drive gets it; false for one the kernel refuses before
// any command is sent.
bool ToRequest(const sg_io_hdr_t& io, aspi::SRB_ExecSCSICmd& srb, int& error) {
    error = EINVAL;
    if (io.interface_id != 'S' || io.cmd_len == 0 || io.cmd_len > kMaxCdbLength || io.iovec_count != 0) return false;
    error = EFAULT;
    if (io.cmdp == nullptr || (io.dxfer_len > 0 && io.dxferp == nullptr)) return false;
    error = EINVAL;
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    switch (io.dxfer_direction) {
    case SG_DXFER_NONE: break;
    case SG_DXFER_FROM_DEV: srb.SRB_Flags = aspi::SRB_DIR_IN; break;
    case SG_DXFER_TO_DEV: srb.SRB_Flags = aspi::SRB_DIR_OUT; break;
    default: return false;
    }
    srb.SRB_BufLen = io.dxfer_direction == SG_DXFER_NONE ? 0 : io.dxfer_len;
    srb.SRB_BufPointer = srb.SRB_BufLen > 0 ? static_cast<std::uint8_t*>(io.dxferp) : nullptr;
    srb.SRB_CDBLen = io.cmd_len;
    std::memcpy(srb.CDBByte, io.cmdp, io.cmd_len);
    srb.SRB_SenseLen = sizeof srb.SenseArea;
    srb.SRB_PostProc = -1;
    return true;
}

// The drive's answer as the block layer reports it: status byte, host and
// driver status, the sense a CHECK CONDITION brought, cut to mx_sb_len, and
// the residual: the bytes of the buffer the drive did not fill. A read the
// drive ended early still reports good status, as host drivers do.
void WriteReply(const vdrive::VirtualDrive& drive, const aspi::SRB_ExecSCSICmd& srb, sg_io_hdr_t& io) {
    if (io.dxfer_direction == SG_DXFER_FROM_DEV && drive.transferred < io.dxfer_len)
        io.resid = static_cast<int>(io.dxfer_len - drive.transferred);
    if (drive.endedShort) return;
    if (srb.SRB_HaStat != 0) {
        io.host_status = kDidError;
    } else if (srb.SRB_TargStat == aspi::STATUS_CHKCOND) {
        io.status = aspi::STATUS_CHKCOND;
        io.driver_status = kDriverSense;
        // A drive's fixed-format sense is 18 bytes; the core keeps the first 16.
        std::uint8_t sense[kFixedSenseLength] = {};
        std::memcpy(sense, srb.SenseArea, sizeof srb.SenseArea);
        const std::size_t length = io.mx_sb_len < kFixedSenseLength ? io.mx_sb_len : kFixedSenseLength;
        if (io.sbp != nullptr && length > 0) {
            std::memcpy(io.sbp, sense, length);
            io.sb_len_wr = static_cast<unsigned char>(length);
        }
    } else if (srb.SRB_Status != aspi::SS_COMP) {
        io.host_status = kDidError;
    }
}

int SendCommand(Node& node, sg_io_hdr_t& io) {
    aspi::SRB_ExecSCSICmd srb{};
    int error = 0;
    if (!ToRequest(io, srb, error)) {
        errno = error;
        return -1;
    }
    io.status = 0;
    io.masked_status = 0;
    io.msg_status = 0;
    io.sb_len_wr = 0;
    io.host_status = 0;
    io.driver_status = 0;
    io.resid = 0;
    io.info = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const unsigned timeout = io.timeout != 0 ? io.timeout : kDefaultTimeoutMs;
    const std::uint32_t delay = DelayFor(node.drive, srb.CDBByte[0]);
    if (delay >= timeout) {
        // The command is given up on at the timeout and never reaches the drive.
        lastTimeoutAskedFor = timeout;
        const std::string shortened = Variable("ORVEX_SG_PRELOAD_TIMEOUT_MS");
        const unsigned waited =
            shortened.empty() ? timeout : static_cast<unsigned>(std::strtoul(shortened.c_str(), nullptr, 10));
        standIn.lock.unlock();
        SleepMilliseconds(waited < timeout ? waited : timeout);
        standIn.lock.lock();
        io.host_status = kDidTimeOut;
    } else {
        if (delay > 0) {
            standIn.lock.unlock();
            SleepMilliseconds(delay);
            standIn.lock.lock();
        }
        vdrive::ExecuteCommand(node.drive, srb);
        WriteReply(node.drive, srb, io);
    }
    io.masked_status = static_cast<unsigned char>((io.status >> 1) & 0x7F);
    if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) io.info |= SG_INFO_CHECK;
    io.duration = MillisecondsSince(start);
    return 0;
}

bool IsDevFolder(const char* path) { return path != nullptr && std::strcmp(path, "/dev") == 0; }

// The number of a "/dev/srN" path, or -1.
int NodeNumber(const char* path) {
    int number = 0;
    if (path == nullptr || std::strncmp(path, "/dev/", 5) != 0 || !sglayer::ParseDeviceName(path + 5, number))
        return -1;
    return number;
}

}  // namespace

extern "C" {

// For the tests in the process that preloads the stand-in: the timeout the
// layer set on the last command the stand-in's kernel gave up on.
__attribute__((visibility("default"))) unsigned OrvexSgPreloadLastTimeout() {
    std::lock_guard<std::recursive_mutex> hold(standIn.lock);
    return lastTimeoutAskedFor;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static const OpenFn realOpen = Next<OpenFn>("open");
    const int number = NodeNumber(path);
    if (number < 0) return realOpen(path, flags, mode);
    std::lock_guard<std::recursive_mutex> hold(standIn.lock);
    LoadIfChanged();
    if (std::size_t(number) >= standIn.nodes.size()) {
        errno = ENOENT;
        return -1;
    }
    if (standIn.nodes[std::size_t(number)].denied) {
        errno = EACCES;
        return -1;
    }
    OpenNode* slot = nullptr;
    for (OpenNode& o : standIn.open)
        if (slot == nullptr && o.fd < 0) slot = &o;
    if (slot == nullptr) {
        errno = EMFILE;
        return -1;
    }
    // A real descriptor, so that whatever else is done with it behaves.
    const int fd = realOpen("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    slot->fd = fd;
    slot->node = std::size_t(number);
    return fd;
}

__attribute__((visibility("default"))) int close(int fd) {
    static const CloseFn realClose = Next<CloseFn>("close");
    {
        std::lock_guard<std::recursive_mutex> hold(standIn.lock);
        if (OpenNode* o = FindOpen(fd)) o->fd = -1;
    }
    return realClose(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static const IoctlFn realIoctl = Next<IoctlFn>("ioctl");
    std::unique_lock<std::recursive_mutex> hold(standIn.lock);
    OpenNode* o = FindOpen(fd);
    if (o == nullptr) {
        hold.unlock();
        return realIoctl(fd, request, argument);
    }
    if (argument == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (request == SG_GET_VERSION_NUM) {
        *static_cast<int*>(argument) = kSgVersion;
        return 0;
    }
    if (request != SG_IO) {
        errno = ENOTTY;
        return -1;
    }
    // The node's drive stays in the table while the node is open.
    return SendCommand(standIn.nodes[o->node], *static_cast<sg_io_hdr_t*>(argument));
}

__attribute__((visibility("default"))) DIR* opendir(const char* path) {
    static const OpendirFn realOpendir = Next<OpendirFn>("opendir");
    DIR* dir = realOpendir(path);
    if (dir == nullptr || !IsDevFolder(path)) return dir;
    std::lock_guard<std::recursive_mutex> hold(standIn.lock);
    LoadIfChanged();
    for (DevListing& l : standIn.listings) {
        if (l.dir != nullptr) continue;
        l = DevListing{};
        l.dir = dir;
        break;
    }
    return dir;
}

__attribute__((visibility("default"))) dirent* readdir(DIR* dir) {
    static const ReaddirFn realReaddir = Next<ReaddirFn>("readdir");
    std::unique_lock<std::recursive_mutex> hold(standIn.lock);
    DevListing* l = FindListing(dir);
    if (l == nullptr) {
        hold.unlock();
        return realReaddir(dir);
    }
    while (!l->realDone) {
        dirent* entry = realReaddir(dir);
        if (entry == nullptr) {
            l->realDone = true;
            break;
        }
        int number = 0;
        if (!sglayer::ParseDeviceName(entry->d_name, number)) return entry;
    }
    if (l->next >= standIn.nodes.size()) return nullptr;
    l->entry = dirent{};
    l->entry.d_ino = 1000000 + l->next;
    l->entry.d_reclen = sizeof l->entry;
    l->entry.d_type = DT_BLK;
    std::snprintf(l->entry.d_name, sizeof l->entry.d_name, "sr%zu", l->next);
    ++l->next;
    return &l->entry;
}

__attribute__((visibility("default"))) int closedir(DIR* dir) {
    static const ClosedirFn realClosedir = Next<ClosedirFn>("closedir");
    {
        std::lock_guard<std::recursive_mutex> hold(standIn.lock);
        if (DevListing* l = FindListing(dir)) l->dir = nullptr;
    }
    return realClosedir(dir);
}

}  // extern "C"
