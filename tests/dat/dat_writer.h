// DAT text of a record, in both forms, as redump.org lays them out: what the
// tests parse back and give the program.
#pragma once

#include <string>

#include "output/dat_file.h"

namespace dattest {

// Names are written as given (UTF-8 in XML, escaped there).
std::string AsLogiqx(const DatFile& dat);
std::string AsClrMamePro(const DatFile& dat);

}  // namespace dattest
