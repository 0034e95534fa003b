// A scratch folder on a file system of its own (a small tmpfs) mounted
// noexec, as /home and /tmp are on hardened systems, so the loader cannot map
// code from its files; or mounted read-only, as a home can be. Mounting needs
// the right to (root, here); where it is not given the test says so and is
// skipped, never passed.
#pragma once

#include <string>

#include "tests/support/scratch_files.h"

namespace testsupport {

enum class MountKind { Noexec, ReadOnly };

class ScratchMount {
public:
    explicit ScratchMount(MountKind kind);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    // Empty when the folder is mounted; else why it could not be.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return place_.path(); }
    std::string File(const std::string& name) const { return place_.File(name); }

private:
    ScratchDir place_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace testsupport
