// The test layer's script file, one directive per line ('#' starts a comment):
//   support <u32>                      GetASPI32SupportInfo's answer (default 0x0101)
//   device <ha> <target> <lun> [type <n>] [letter <c>|none] [query <status>] [inquiry <text to end of line>]
//   answer [opcode <n>] [at <ha> <target> <lun>] [times <n>] [status <n>] [host <n>] [target <n>]
//          [sense <key> <asc> <ascq>] [data <byte>...] [fill <length> <byte>]
//          [posted|immediate|late <ms>|never]
//   refuse-aborts
//   log <path>                         one line per execute request is appended there
// Numbers are decimal or 0x-prefixed hexadecimal.
#pragma once

#include <cstddef>

#include "tests/testlayer/test_layer.h"

namespace testlayer {

void ResetControl(Control& control);
// Reads the script into control; false (with the line number) when a line is not understood.
bool LoadScript(const char* path, Control& control, char* logPath, std::size_t logCapacity, int& badLine);

}  // namespace testlayer
