// The entry points by which the program hands a disc image to the virtual
// layer (/IMAGE=) and learns which files the image is made of. Only the
// virtual layer has them; the program finds them by these names.
#pragma once

#include <cstdint>

// A file as the system knows it, whatever its name: device and inode.
struct ImageFileIdentity {
    std::uint64_t device;
    std::uint64_t inode;
};

extern "C" {
// Loads the cue sheet at cuePath as the layer's one drive, before any other
// call: the environment is not read, no drive profile is looked for, no
// command log is kept. 1 when the disc can be served; 0 with the reason
// (terminated, cut to capacity) when it cannot.
std::uint32_t OrvexOpenImage(const char* cuePath, char* reason, std::uint32_t capacity);
// The files of the image opened: the cue sheet and every file it names.
// Fills at most capacity entries and returns how many there are.
std::uint32_t OrvexImageFiles(ImageFileIdentity* files, std::uint32_t capacity);
}

using OrvexOpenImageFn = std::uint32_t (*)(const char*, char*, std::uint32_t);
using OrvexImageFilesFn = std::uint32_t (*)(ImageFileIdentity*, std::uint32_t);
