// Texts the disc end-to-end tests share.
#pragma once

#include <string>

namespace disc_e2e {

inline const char kNoMatchNotice[] =
    "Note: A valid PC Engine/TurboGrafx-16 game disc was not detected! You're either\r\n"
    "not ripping one, in which case, use this program at your own risk, or, you're\r\n"
    "possibly ripping a CD-R from a rebuilt image of an ISO/MP3/CUE file set. If the\r\n"
    "latter is the case, you must run 'Trimora' to properly resize the track files\r\n"
    "this program will output to ensure the game will function properly! Be advised.\r\n\r\n";

inline const char kNamePrompt[] =
    "No base filename for the image was specified at the prompt and the disc could\r\n"
    "not be identified as a valid PC Engine/TurboGrafx-16 CD-ROM game.\r\n\r\n"
    "Enter a filename now:> ";

inline const char kAnalysisStart[] = "Performing Track Mode Analysis... One moment...\r\n";

}  // namespace disc_e2e
