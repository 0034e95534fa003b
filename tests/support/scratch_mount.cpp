/*
 * Mounts a 64 MB tmpfs, noexec or read-only, over a fresh scratch folder, and records why in
 * failure_ when the mount is refused, instead of ending the run. After mounting, statvfs must
 * report the requested flag. The destructor detaches only a mount that was made, and it runs
 * before place_ removes the folder underneath.
 */
#include "tests/support/scratch_mount.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

ScratchMount::ScratchMount(MountKind kind) {
    const bool noexec = kind == MountKind::Noexec;
    const unsigned long flags = MS_NOSUID | MS_NODEV | (noexec ? MS_NOEXEC : MS_RDONLY);
    if (mount("tmpfs", place_.path().c_str(), "tmpfs", flags, "size=64m,mode=0755") != 0) {
        failure_ = std::string("cannot mount a ") + (noexec ? "noexec" : "read-only") + " tmpfs here (" +
                   std::strerror(errno) + ")";
        return;
    }
    mounted_ = true;
    struct statvfs info {};
    const unsigned long shown = noexec ? ST_NOEXEC : ST_RDONLY;
    if (statvfs(place_.path().c_str(), &info) != 0 || (info.f_flag & shown) == 0)
        failure_ = "the tmpfs does not say it is mounted as asked";
}

ScratchMount::~ScratchMount() {
    // Lazily, so a file a failed test left open cannot keep the mount behind.
    if (mounted_) umount2(place_.path().c_str(), MNT_DETACH);
}

}  // namespace testsupport
