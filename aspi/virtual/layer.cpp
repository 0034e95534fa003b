// The entry points of the virtual layer. Drives come from the cue sheets
// named in ORVEX_VIRTUAL_DISC (separated by ':'), read at the first call;
// drive i answers at host adapter i / 8, target i mod 8, LUN 0. A program
// that hands over one image itself (OrvexOpenImage) gets that one drive and
// nothing from the environment.
//
// Commands complete at once, except those a profile makes late or never
// answer: a late one is executed by the layer's timer thread when its delay
// has passed, then its event is signalled; one that never answers stays
// pending until SC_ABORT_SRB names it. All drive state is used under one
// lock, so a late command and the caller's next one never overlap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aspi/abi.h"
#include "aspi/image_entry.h"
#include "aspi/virtual/drive.h"

namespace {

using Clock = std::chrono::steady_clock;
using aspi::SRB_ExecSCSICmd;
using vdrive::VirtualDrive;

struct Pending {
    SRB_ExecSCSICmd* srb;
    VirtualDrive* drive;
    bool never;
    Clock::time_point due;
};

struct Layer {
    std::mutex lock;
    std::condition_variable wake;
    bool loaded = false;
    bool stopping = false;
    std::vector<std::unique_ptr<vdrive::DiscImage>> images;
    std::vector<std::unique_ptr<vdrive::DriveProfile>> profiles;
    std::vector<VirtualDrive> drives;
    std::vector<Pending> pending;
    std::thread timer;
    int logFd = -1;                             // ORVEX_VIRTUAL_LOG: every command block received, one line each
    std::vector<ImageFileIdentity> imageFiles;  // the handed-over image's files

    ~Layer() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        if (timer.joinable()) timer.join();
        for (auto& image : images) vdrive::CloseDiscImage(*image);
        if (logFd >= 0) close(logFd);
    }
};

Layer layer;

// The reason names files and quotes cue sheet and profile lines, which may
// hold any byte: C0, DEL and C1 control bytes are shown as '_', as the
// program shows them, so none reaches the terminal.
void MaskControls(std::string& text) {
    for (char& c : text) {
        const auto b = std::uint8_t(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) c = '_';
    }
}

void Complain(const std::string& what, const std::string& why) {
    std::string line = "ORVEX_VIRTUAL_DISC: " + what + ": " + why;
    MaskControls(line);
    line += "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

// One cue sheet: its profile (if any), its disc, and as many drives as the
// profile asks for. A sheet or profile that cannot be used still gives a
// drive, one without a disc, after saying why.
void AddDrives(const std::string& cue) {
    auto profile = std::make_unique<vdrive::DriveProfile>();
    auto image = std::make_unique<vdrive::DiscImage>();
    std::string error;
    bool usable = true;
    std::string profilePath = vdrive::ProfilePathFor(cue);
    if (!vdrive::LoadDriveProfile(profilePath, *profile, error)) {
        Complain(profilePath, error);
        usable = false;
    }
    if (usable && !vdrive::LoadDiscImage(cue, *image, error)) {
        Complain(cue, error);
        usable = false;
    }
    for (std::uint32_t i = 0; i < profile->drives && layer.drives.size() < 255 * 8; ++i) {
        layer.drives.emplace_back();
        vdrive::InitDrive(layer.drives.back(), usable ? image.get() : nullptr, profile.get());
    }
    layer.images.push_back(std::move(image));
    layer.profiles.push_back(std::move(profile));
}

void LoadOnce() {
    if (layer.loaded) return;
    layer.loaded = true;
    const char* env = std::getenv("ORVEX_VIRTUAL_DISC");
    std::string list = env ? env : "";
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(':', pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos) AddDrives(list.substr(pos, end - pos));
        pos = end + 1;
    }
    layer.drives.shrink_to_fit();  // pending requests keep pointers into it; it never grows again
    const char* log = std::getenv("ORVEX_VIRTUAL_LOG");
    if (log && *log) {
        layer.logFd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (layer.logFd < 0) Complain(log, "cannot be opened for the command log");
    }
}

// "HA:TARGET:LUN" and the command block in hex, as the caller sent it. Tests
// read it to learn which commands a run gave the drive, in what order.
void LogCommand(const SRB_ExecSCSICmd& srb) {
    if (layer.logFd < 0) return;
    static constexpr char kHex[] = "0123456789abcdef";
    char line[3 * 3 + 3 * 16 + 1];
    std::size_t n = 0;
    for (std::uint8_t part : {srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun}) {
        if (n > 0) line[n++] = ':';
        line[n++] = kHex[part >> 4];
        line[n++] = kHex[part & 15];
    }
    std::size_t length = std::min<std::size_t>(srb.SRB_CDBLen, 16);
    for (std::size_t i = 0; i < length; ++i) {
        line[n++] = ' ';
        line[n++] = kHex[srb.CDBByte[i] >> 4];
        line[n++] = kHex[srb.CDBByte[i] & 15];
    }
    line[n++] = '\n';
    ssize_t ignored = write(layer.logFd, line, n);
    (void)ignored;
}

// At least one adapter even without drives, so a scan runs and finds none.
std::uint32_t AdapterCount() { return std::max<std::uint32_t>(1, std::uint32_t((layer.drives.size() + 7) / 8)); }

VirtualDrive* DriveAt(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, std::uint8_t& status) {
    std::size_t index = std::size_t(adapter) * 8 + target;
    if (adapter >= AdapterCount()) status = aspi::SS_INVALID_HA;
    else if (lun != 0 || target > 7 || index >= layer.drives.size()) status = aspi::SS_NO_DEVICE;
    else return &layer.drives[index];
    return nullptr;
}

void Signal(const SRB_ExecSCSICmd& srb) {
    if (!(srb.SRB_Flags & aspi::SRB_EVENT_NOTIFY)) return;
    std::uint64_t one = 1;
    ssize_t ignored = write(int(srb.SRB_PostProc), &one, sizeof one);
    (void)ignored;
}

void TimerLoop() {
    std::unique_lock<std::mutex> hold(layer.lock);
    while (!layer.stopping) {
        auto next = layer.pending.end();
        for (auto it = layer.pending.begin(); it != layer.pending.end(); ++it)
            if (!it->never && (next == layer.pending.end() || it->due < next->due)) next = it;
        if (next == layer.pending.end()) {
            layer.wake.wait(hold);
        } else if (Clock::now() < next->due) {
            layer.wake.wait_until(hold, next->due);
        } else {
            Pending p = *next;
            layer.pending.erase(next);
            vdrive::ExecuteCommand(*p.drive, *p.srb);
            Signal(*p.srb);  // the block is the caller's again from here on
        }
    }
}

// A profile rule that delays this command, counting its use; nullptr if none.
const vdrive::TimingRule* DelayFor(VirtualDrive& drive, std::uint8_t opcode) {
    const std::vector<vdrive::TimingRule>& rules = drive.profile->timing;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].opcode != opcode || (rules[i].times && drive.timingHits[i] >= rules[i].times)) continue;
        ++drive.timingHits[i];
        return &rules[i];
    }
    return nullptr;
}

std::uint32_t Execute(SRB_ExecSCSICmd& srb) {
    LogCommand(srb);
    std::uint8_t status = aspi::SS_COMP;
    VirtualDrive* drive = DriveAt(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun, status);
    if (!drive) return srb.SRB_Status = status;
    const vdrive::TimingRule* delay = DelayFor(*drive, srb.CDBByte[0]);
    if (!delay) {
        vdrive::ExecuteCommand(*drive, srb);
        return srb.SRB_Status;
    }
    bool never = delay->delayMs == vdrive::kNever;
    auto due = Clock::now() + std::chrono::milliseconds(never ? 0 : delay->delayMs);
    layer.pending.push_back(Pending{&srb, drive, never, due});
    if (!never && !layer.timer.joinable()) layer.timer = std::thread(TimerLoop);
    layer.wake.notify_all();
    return srb.SRB_Status = aspi::SS_PENDING;
}

std::uint32_t DeviceType(aspi::SRB_GDEVBlock& block) {
    std::uint8_t status = aspi::SS_COMP;
    VirtualDrive* drive = DriveAt(block.SRB_HaId, block.SRB_Target, block.SRB_Lun, status);
    block.SRB_DeviceType = drive ? aspi::DTYPE_CDROM : 0x1F;
    std::size_t index = std::size_t(block.SRB_HaId) * 8 + block.SRB_Target;
    block.SRB_Rsvd1 = drive && index < 10 ? std::uint8_t('0' + index) : 0;
    return block.SRB_Status = status;
}

std::uint32_t Abort(aspi::SRB_Abort& abort) {
    for (auto it = layer.pending.begin(); it != layer.pending.end(); ++it) {
        if (it->srb != abort.SRB_ToAbort) continue;
        SRB_ExecSCSICmd& srb = *it->srb;
        layer.pending.erase(it);
        srb.SRB_Status = aspi::SS_ABORTED;
        Signal(srb);
        return abort.SRB_Status = aspi::SS_COMP;
    }
    return abort.SRB_Status = aspi::SS_ABORT_FAIL;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t OrvexOpenImage(const char* cuePath, char* reason,
                                                                               std::uint32_t capacity) {
    std::lock_guard<std::mutex> hold(layer.lock);
    std::string error;
    auto image = std::make_unique<vdrive::DiscImage>();
    if (layer.loaded) {
        error = "the virtual drive is already in use";
    } else if (cuePath == nullptr || *cuePath == '\0') {
        error = "no cue sheet named";
    } else if (vdrive::LoadDiscImage(cuePath, *image, error)) {
        // A downloaded image must not change how the drive behaves: the
        // default profile, whatever lies beside the sheet.
        layer.loaded = true;
        auto profile = std::make_unique<vdrive::DriveProfile>();
        layer.drives.emplace_back();
        vdrive::InitDrive(layer.drives.back(), image.get(), profile.get());
        layer.drives.shrink_to_fit();
        struct stat info {};
        if (stat(cuePath, &info) == 0) layer.imageFiles.push_back({info.st_dev, info.st_ino});
        for (int fd : image->fds)
            if (fstat(fd, &info) == 0) layer.imageFiles.push_back({info.st_dev, info.st_ino});
        layer.images.push_back(std::move(image));
        layer.profiles.push_back(std::move(profile));
        return 1;
    }
    if (reason != nullptr && capacity > 0) {
        MaskControls(error);
        const std::size_t length = std::min<std::size_t>(error.size(), capacity - 1);
        error.copy(reason, length);
        reason[length] = '\0';
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t OrvexImageFiles(ImageFileIdentity* files,
                                                                                std::uint32_t capacity) {
    std::lock_guard<std::mutex> hold(layer.lock);
    const std::size_t count = layer.imageFiles.size();
    for (std::size_t i = 0; i < count && i < capacity && files != nullptr; ++i) files[i] = layer.imageFiles[i];
    return std::uint32_t(count);
}

extern "C" __attribute__((visibility("default"))) std::uint32_t GetASPI32SupportInfo(void) {
    std::lock_guard<std::mutex> hold(layer.lock);
    LoadOnce();
    return (std::uint32_t(aspi::SS_COMP) << 8) | std::min<std::uint32_t>(AdapterCount(), 255);
}

extern "C" __attribute__((visibility("default"))) std::uint32_t SendASPI32Command(void* request) {
    if (!request) return aspi::SS_INVALID_SRB;
    std::lock_guard<std::mutex> hold(layer.lock);
    LoadOnce();
    auto* header = static_cast<aspi::SRB_Header*>(request);
    switch (header->SRB_Cmd) {
    case aspi::SC_GET_DEV_TYPE: return DeviceType(*static_cast<aspi::SRB_GDEVBlock*>(request));
    case aspi::SC_EXEC_SCSI_CMD: return Execute(*static_cast<SRB_ExecSCSICmd*>(request));
    case aspi::SC_ABORT_SRB: return Abort(*static_cast<aspi::SRB_Abort*>(request));
    default: return header->SRB_Status = aspi::SS_INVALID_CMD;
    }
}
