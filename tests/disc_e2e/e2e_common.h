// Texts the disc end-to-end tests share.
#pragma once

#include <string>

#include "tests/support/console_text.h"

namespace disc_e2e {

// The notice for a disc that matches no signature, as the /TOC run of the
// example disc prints it.
inline std::string NoMatchNotice() {
    return testsupport::From(testsupport::Golden("disc_e2e/toc.golden"), "Note: A valid", "Now reading full TOC");
}

// The message of an identified disc from its signature count on (" known
// authentic signatures ..."), as the demo rip prints it for its game, with
// the platform and title of another.
inline std::string MatchMessage(const std::string& platform, const std::string& title) {
    const std::string demo =
        testsupport::From(testsupport::Golden("rip_e2e/demo_rip.golden"), " known authentic", "Save TOC: ");
    return testsupport::Placeheld(demo, {{" the PC Engine CD-ROM", " the " + platform + " CD-ROM"},
                                         {"\"Deden no Den (J)\"", "\"" + title + "\""}});
}

inline const char kNamePrompt[] =
    "No base filename for the image was specified at the prompt and the disc could\r\n"
    "not be identified as a valid PC Engine/TurboGrafx-16 CD-ROM game.\r\n\r\n"
    "Enter a filename now:> ";

// The TOC listing of ExactLayout({0, 3590, 4000}, {Audio, Mode1}).
inline const char kShortDiscListing[] =
    "Track 01 Audio 00:02:00 LBA=000000\r\nTrack 02 Data  00:49:65 LBA=003590\r\n\r\n"
    "Leadout: 00:55:25\tLBA 004000\r\n\r\n";

inline const char kAnalysisStart[] = "Performing Track Mode Analysis... One moment...\r\n";

}  // namespace disc_e2e
