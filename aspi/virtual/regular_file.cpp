#include "aspi/virtual/regular_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace vdrive {
namespace {

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISDIR(mode)) return "a folder, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

// The kernel's own limit on links followed in one lookup.
constexpr int kMostLinks = 40;
// openat2 gives EAGAIN when a rename elsewhere raced its ".." check.
constexpr int kRaceRetries = 16;

BeneathOpen Failure(int code, std::string& error) {
    error = std::strerror(code);
    return code == ENOENT ? BeneathOpen::Missing : BeneathOpen::Refused;
}

// Keeps `fd` when it is a regular file, else closes it and says what it is.
BeneathOpen KeepIfRegular(int& fd, std::string& error) {
    struct stat st;
    bool statted = fstat(fd, &st) == 0;
    if (statted && S_ISREG(st.st_mode)) return BeneathOpen::Opened;
    error = statted ? KindOf(st.st_mode) : std::strerror(errno);
    close(fd);
    fd = -1;
    return BeneathOpen::Refused;
}

// Puts the components of `text` on the walk's stack, the first on top. A
// trailing '/' asks for a folder, as it does of the kernel: a "." after the
// last name keeps that name from being taken as the file.
void PushComponents(std::vector<std::string>& pending, const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) parts.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    if (!text.empty() && text.back() == '/') parts.push_back(".");
    for (std::size_t i = parts.size(); i-- > 0;) pending.push_back(parts[i]);
}

// One walk beneath a folder: the folders entered below it (O_PATH
// descriptors), closed when the walk ends however it ends.
struct Walk {
    int folder;
    std::vector<int> entered;
    std::vector<std::string> pending;
    int links = 0;

    int Here() const { return entered.empty() ? folder : entered.back(); }
    ~Walk() {
        for (int at : entered) close(at);
    }

    // A link met on the way: its target takes its place, relative to the
    // folder the link is in. False when the walk ends here, with `stop`.
    bool Follow(int link, BeneathOpen& stop, std::string& error) {
        char target[PATH_MAX];
        ssize_t n = readlinkat(link, "", target, sizeof target);
        int code = errno;
        close(link);
        if (++links > kMostLinks) stop = Failure(ELOOP, error);
        else if (n < 0) stop = Failure(code, error);
        else if (std::size_t(n) >= sizeof target) stop = Failure(ENAMETOOLONG, error);
        else if (n == 0) stop = Failure(ENOENT, error);
        else if (target[0] == '/') stop = BeneathOpen::Outside;
        else {
            PushComponents(pending, std::string(target, std::size_t(n)));
            return true;
        }
        return false;
    }

    // The last component, known to be a regular file through `at`: opened
    // for reading without following a link, and only if it is still the
    // same file.
    BeneathOpen OpenLast(int at, const std::string& part, const struct stat& seen, int& fd, std::string& error) {
        fd = openat(Here(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int code = errno;
        close(at);
        if (fd < 0) return Failure(code, error);
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino) return BeneathOpen::Opened;
        close(fd);
        fd = -1;
        error = "changed while it was opened";
        return BeneathOpen::Refused;
    }

    BeneathOpen Run(const std::string& name, int& fd, std::string& error) {
        if (!name.empty() && name[0] == '/') return BeneathOpen::Outside;
        if (name.empty()) return Failure(ENOENT, error);
        PushComponents(pending, name);
        while (!pending.empty()) {
            std::string part = std::move(pending.back());
            pending.pop_back();
            if (part == ".") continue;
            if (part == "..") {
                if (entered.empty()) return BeneathOpen::Outside;
                close(entered.back());
                entered.pop_back();
                continue;
            }
            int at = openat(Here(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (at < 0) return Failure(errno, error);
            struct stat st;
            if (fstat(at, &st) != 0) {
                int code = errno;
                close(at);
                return Failure(code, error);
            }
            if (S_ISLNK(st.st_mode)) {
                BeneathOpen stop = BeneathOpen::Refused;
                if (!Follow(at, stop, error)) return stop;
                continue;
            }
            if (!pending.empty()) {
                if (!S_ISDIR(st.st_mode)) {
                    close(at);
                    return Failure(ENOTDIR, error);
                }
                entered.push_back(at);
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                close(at);
                error = KindOf(st.st_mode);
                return BeneathOpen::Refused;
            }
            return OpenLast(at, part, st, fd, error);
        }
        // The name ends at a folder ("sub/", "sub/..", ".").
        error = KindOf(S_IFDIR);
        return BeneathOpen::Refused;
    }
};

}  // namespace

BeneathOpen OpenRegularFileBeneath(int folder, const std::string& name, int& fd, std::string& error) {
    fd = -1;
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long opened = -1;
    for (int tries = 0; tries < kRaceRetries; ++tries) {
        opened = syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (opened >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    if (opened < 0) {
        // Kernels before 5.6 have no openat2, and some sandboxes refuse
        // system calls they do not know with EPERM.
        if (errno == ENOSYS || errno == EPERM) return OpenRegularFileBeneathByWalk(folder, name, fd, error);
        if (errno == EXDEV) return BeneathOpen::Outside;
        return Failure(errno, error);
    }
    fd = int(opened);
    return KeepIfRegular(fd, error);
}

BeneathOpen OpenRegularFileBeneathByWalk(int folder, const std::string& name, int& fd, std::string& error) {
    fd = -1;
    Walk walk{folder, {}, {}, 0};
    return walk.Run(name, fd, error);
}

bool OpenRegularFile(const std::string& path, int& fd, std::string& error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // It changes nothing for the regular files that are kept.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        error = statted ? KindOf(st.st_mode) : std::strerror(errno);
        close(fd);
        fd = -1;
        return false;
    }
    return true;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
    int fd;
    text.clear();
    if (!OpenRegularFile(path, fd, error)) return false;
    // The size fstat gives is not trusted: a file can grow while it is read.
    bool tooLarge = false;
    char chunk[4096];
    while (!tooLarge) {
        std::size_t want = std::min(sizeof chunk, kTextFileLimit + 1 - text.size());
        ssize_t n = read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, std::size_t(n));
        tooLarge = text.size() > kTextFileLimit;
    }
    close(fd);
    if (tooLarge) {
        text.clear();
        error = "larger than 1 MiB";
        return false;
    }
    return true;
}

}  // namespace vdrive
