// The virtual drive's profile parser. A profile that parses must hold values
// a drive can have; it is then given to a drive holding a small disc, which
// is served a run of commands.
#include <cstdint>
#include <memory>
#include <string>

#include "aspi/virtual/cue_sheet.h"
#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/drive_profile.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/virtual_fixture.h"

namespace {

using fuzz::Require;

// One disc of every kind of track the fixture folder holds.
const vdrive::DiscImage& SmallDisc() {
    // Built on the first call and kept for the whole process: every later input reuses the same
    // laid-out image, which is never closed.
    static std::unique_ptr<vdrive::DiscImage> image;
    if (image) return *image;
    image = std::make_unique<vdrive::DiscImage>();
    vdrive::CueSheet sheet;
    std::string error;
    // Three tracks from three files: an audio track, a MODE1/2048 track with a 2-second pregap,
    // and a MODE2/2352 track that REM SESSION 02 places in a second session.
    Require(vdrive::ParseCueSheet("TITLE \"Small\"\n"
                                  "FILE c.wav WAVE\n TRACK 01 AUDIO\n  TITLE \"One\"\n  INDEX 01 00:00:00\n"
                                  "FILE b.iso BINARY\n TRACK 02 MODE1/2048\n  PREGAP 00:00:02\n  INDEX 01 00:00:00\n"
                                  "REM SESSION 02\n"
                                  "FILE a.bin BINARY\n TRACK 03 MODE2/2352\n  INDEX 01 00:00:00\n",
                                  sheet, error),
            "the small disc's sheet parses");
    // A sheet that does not lay out aborts on the very first input, before any profile is tried.
    Require(vdrive::BuildDiscImage(sheet, fuzz::TrackFileFolder(), *image, error), "the small disc lays out");
    return *image;
}

void CheckProfile(const vdrive::DriveProfile& p) {
    // The limits of 8, 16 and 4 bytes are the widths of the vendor, product and revision fields of
    // a SCSI INQUIRY reply.
    Require(p.vendor.size() <= 8 && p.product.size() <= 16 && p.revision.size() <= 4, "identification fits");
    Require(!p.speeds.empty(), "at least one speed");
    // A current speed of 0 counts as listed without matching any entry.
    bool listed = p.speed == 0;
    for (std::uint16_t x : p.speeds) {
        Require(x >= 1 && x <= 371, "speeds a 16-bit kB/s field holds");
        listed = listed || x == p.speed;
    }
    Require(listed, "the current speed is one of the speeds");
    for (const vdrive::ReadyStep& s : p.ready) Require(s.repeat >= 1 && s.sense.key <= 15, "ready steps");
    for (const vdrive::ReadErrorRule& r : p.readErrors)
        Require(r.first <= r.last && r.sense.key >= 1 && r.sense.key <= 15, "read error rules");
    Require(p.drives >= 1 && p.drives <= 2040, "drive count");
}

}  // namespace

// A profile that parses is served twice with the same input size: once with the small disc loaded
// and once with no disc at all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vdrive::DiscImage& disc = SmallDisc();
    std::string text(reinterpret_cast<const char*>(data), size);
    vdrive::DriveProfile profile;
    std::string error;
    if (!vdrive::ParseDriveProfile(text, profile, error)) {
        Require(!error.empty(), "a refusal gives its reason");
        return 0;
    }
    CheckProfile(profile);
    fuzz::ExerciseDrive(&disc, profile, unsigned(size));
    fuzz::ExerciseDrive(nullptr, profile, unsigned(size));
    return 0;
}
