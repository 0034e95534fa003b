// Texts and small helpers the disc end-to-end tests share.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace disc_e2e
