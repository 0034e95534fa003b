/*
 * Checks that the signature tool turns a TOC listing into the matching record of the signatures
 * database, and that it refuses anything else. SavedListing builds a listing the way ReadToc does:
 * it fills the LBA and MSF TOC buffers from the same track list and passes them to
 * ConvertTocAndList. RunTool then runs the tool on that file through the shell and captures its
 * standard output. DatabaseLine picks the expected record out of the signatures text file so the
 * two can be compared byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "disc/toc.h"
#include "disc_test_support.h"
#include "tests/support/scratch_files.h"

namespace {

// A listing as ReadToc writes it, saved where the tool can read it.
class SavedListing {
public:
    // Both replies describe the same tracks and lead-out, so the LBA and MSF buffers agree; if
    // ConvertTocAndList fails, no file is written and the tool is left to find none.
    SavedListing(const std::vector<TrackSpec>& tracks, std::uint32_t leadOut) {
        path_ = dir_.File("Fighting Street (J).toc");
        TocBuffer toc{};
        const std::vector<std::uint8_t> lba = TocReply(1, tracks, leadOut);
        const std::vector<std::uint8_t> msf = MsfReply(1, tracks, leadOut);
        TocMsfBuffer msfBuffer{};
        std::memcpy(&toc, lba.data(), lba.size());
        std::memcpy(&msfBuffer, msf.data(), msf.size());
        char listing[8192];
        std::uint32_t length = 0;
        if (ConvertTocAndList(toc, msfBuffer, listing, length))
            std::ofstream(path_, std::ios::binary).write(listing, length);
    }
    // The path lies inside dir_, so the listing lasts only as long as this object.
    const std::string& Path() const { return path_; }

private:
    testsupport::ScratchDir dir_;
    std::string path_;
};

// Runs the tool; returns its standard output, and its exit status in status.
std::string RunTool(const std::string& arguments, int& status) {
    // The tool path and every argument are single-quoted by the callers so names with spaces and
    // parentheses reach the tool intact; standard error is dropped, so only standard output is
    // compared.
    const std::string command = "'" TOC_TO_SIGNATURE "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[256];
    while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
    // pclose gives a wait status, not an exit code; when popen failed there is no status, so -1 is
    // used.
    status = pipe != nullptr ? pclose(pipe) : -1;
    // A tool that did not exit normally also reads as -1, never matching the expected 0 or 1.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Records are counted from 1, skipping empty lines and lines starting with '#'; a position past
// the last record gives "", and a newline is added to match the tool's output.
std::string DatabaseLine(std::size_t position) {
    std::ifstream in(SIGNATURES_TXT);
    std::string line;
    std::size_t record = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#' && ++record == position) return line + "\n";
    return "";
}

TEST(TocToSignature, ASavedListingBecomesTheDatabaseLine) {
    const std::vector<std::uint32_t> starts = {0,      3595,   11481,  21313,  22085,  32079,  41634,  51679,  61402,
                                               71353,  81297,  91129,  101075, 110930, 120867, 121691, 122320, 132086,
                                               141787, 144874, 147286, 155105, 155469, 156480, 173727, 174253};
    std::vector<TrackSpec> tracks;
    // Only the track at 3595 is data; every other start is an audio track.
    for (std::uint32_t lba : starts) tracks.push_back({lba, lba == 3595});
    const SavedListing listing(tracks, 181839);
    int status = 0;
    // The title comes from the file name unless given.
    EXPECT_EQ(RunTool("'" + listing.Path() + "'", status), DatabaseLine(119));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunTool("'" + listing.Path() + "' 'Fighting Street (U)'", status), DatabaseLine(120));
    EXPECT_EQ(status, 0);
}

TEST(TocToSignature, RefusesWhatIsNotAWholeListing) {
    const testsupport::ScratchDir dir;
    const std::string path = dir.File("bad.toc");
    const char* listings[] = {
        "Track 01 Audio 00:02:00 LBA=000000\r\n",                                       // no lead-out
        "Track 02 Audio 00:02:00 LBA=000000\r\n\r\nLeadout: 00:04:00\tLBA 000150\r\n",  // not from track 1
        "Track 01 Audio 00:02:00 LBA=000100\r\nTrack 02 Data  00:02:00 LBA=000050\r\n"
        "\r\nLeadout: 00:04:00\tLBA 000150\r\n",  // going backwards
        "",
    };
    for (const char* text : listings) {
        std::ofstream(path, std::ios::binary) << text;
        int status = 0;
        EXPECT_EQ(RunTool("'" + path + "' 'T (J)'", status), "") << text;
        EXPECT_EQ(status, 1) << text;
    }
    int status = 0;
    // The file still holds the empty listing written last in the loop above.
    RunTool("'" + path + "' 'Say \"hi\" (J)'", status);
    EXPECT_EQ(status, 1);
}

}  // namespace
