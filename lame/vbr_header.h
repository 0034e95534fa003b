// The Xing/Info frame of the last closed stream, kept from the LAME state
// that made it until beWriteVBRHeader writes it into the finished file.
#pragma once

#include "lame/lame_library.h"

namespace lame {

// Keeps the frame of a stream being closed when it writes one (wanted),
// and drops the one kept before either way.
void KeepTagFrame(Handle handle, bool wanted);

}  // namespace lame
