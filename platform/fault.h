// What a platform service could not do. The service records the system's
// reason as the last error and hands the fault back; frame/ words it for the
// user (frame/fault_report.h), so platform/ itself never prints.
#pragma once

#include <cstdint>

enum class Fault : std::uint8_t {
    None,
    CannotCreate,           // a file could not be created for writing
    CannotWrite,            // its bytes could not all be written
    ResourceMissing,        // the program carries no such resource
    ResourceEmpty,          // the resource holds no bytes
    OtherModule,            // resources of another module were asked for
    PrivateFolderUnknown,   // no home to place the private folder in, or its path does not fit
    PrivateFolderUnusable,  // the private folder can be neither created nor opened
    PrivateFolderForeign,   // it belongs to another user
    PrivateFolderOpen,      // others may write to it
    PrivateFolderLink,      // its name is a symbolic link
    PrivateFolderNoExec,    // it is on a file system mounted noexec, and no memory file could stand in
};
