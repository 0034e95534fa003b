// Finding the CD-ROM drives the layer serves and choosing the one to use.
#pragma once

#include <cstdint>

struct DriveAddress {
    std::uint8_t adapter;
    std::uint8_t target;
    std::uint8_t lun;
};
// The selected drive: where every command goes once the scan chose it.
extern DriveAddress driveAddress;

// What the selected drive's INQUIRY named it, padding dropped, control bytes masked.
struct DriveIdentity {
    char vendor[9];
    char product[17];
    char revision[5];
};
extern DriveIdentity driveIdentity;

constexpr int kMaxListedDrives = 32;
constexpr std::int8_t kListDrivesOnly = -1;

// Lists every CD-ROM device and selects the requested one (1 and up), asks
// at a prompt (0), or only lists (-1). Prints the listing and its outcome;
// true when driveAddress has been set. listedCount receives how many drives
// were listed.
bool ScanAndSelectDrive(std::int8_t requested, int& listedCount);
