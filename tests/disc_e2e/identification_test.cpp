// Identification end to end: the TOC of the disc in the virtual drive against
// the signature database, the name it gives the image, and what an
// identified disc is spared (full TOC, CD-TEXT).
#include <gtest/gtest.h>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using disc_e2e::MatchMessage;
using disc_e2e::NoMatchNotice;

const std::vector<std::uint32_t> kFightingStreet = {
    0,      3595,   11481,  21313,  22085,  32079,  41634,  51679,  61402,  71353,  81297,  91129,  101075, 110930,
    120867, 121691, 122320, 132086, 141787, 144874, 147286, 155105, 155469, 156480, 173727, 174253, 181839};
const std::vector<std::uint32_t> kImplode = {225, 1093, 2263, 18613, 35221, 52075, 68425, 85225, 98709, 113859, 128009};

// Track 2 is the data track, as on the system's discs; the rest is audio.
std::vector<TrackKind> Kinds(std::size_t tracks) {
    std::vector<TrackKind> kinds(tracks, TrackKind::Audio);
    kinds[1] = TrackKind::Mode1;
    return kinds;
}

struct Known {
    const char* name;
    const std::vector<std::uint32_t>* starts;
    const char* title;
    const char* platform;
};

// Named in test output by its case name.
void PrintTo(const Known& k, std::ostream* os) { *os << k.name; }

class Identified : public ::testing::TestWithParam<Known> {};

// /NAME=Other gives way to the database title; the disc also carries CD-TEXT
// that must not be read, so no "Album Title" and no full TOC or CD-TEXT command.
TEST_P(Identified, IsAnnouncedAndNamesTheImage) {
    const Known& k = GetParam();
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = ExactLayout(*k.starts, Kinds(k.starts->size() - 1));
    spec.album.title = "Album Text Never Read";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    ASSERT_EQ(disc.starts, *k.starts);
    OrvexCall call;
    call.arguments = {"/1", "/TOC", "/NAME=Other"};
    call.commandLog = dir.File("commands.log");
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string message = MatchMessage(k.platform, k.title);
    const std::size_t at = run.output.find(message);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_NE(run.output.rfind("-----------------------------------\r\nA TOC match of your disc against ", at),
              std::string::npos)
        << run.output;
    // The match message is followed at once by the saved listing.
    EXPECT_EQ(run.output.substr(at + message.size()), std::string("Save TOC: ") + k.title + ".toc\r\n\r\n");
    EXPECT_EQ(run.output.find("Note: A valid PC Engine"), std::string::npos);
    EXPECT_EQ(run.output.find("Album Title"), std::string::npos);
    EXPECT_EQ(run.output.find("Now reading full TOC"), std::string::npos);
    EXPECT_TRUE(PathExists(dir.File(std::string(k.title) + "/" + k.title + ".toc")));
    EXPECT_FALSE(PathExists(dir.File("Other")));
    std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
    EXPECT_EQ(CountCommands(log, 0x43, 0), 2u);
    EXPECT_EQ(CountCommands(log, 0x43, 2), 0u) << "full TOC asked of an identified disc";
    EXPECT_EQ(CountCommands(log, 0x43, 5), 0u) << "CD-TEXT asked of an identified disc";
}

INSTANTIATE_TEST_SUITE_P(Database, Identified,
                         ::testing::Values(Known{"FightingStreetU", &kFightingStreet, "Fighting Street (J)",
                                                 "PC Engine"},
                                           Known{"ImplodeU", &kImplode, "Implode (U)", "TurboGrafx-16"}),
                         [](const ::testing::TestParamInfo<Known>& info) { return std::string(info.param.name); });

// A second CD session on an identified disc is never looked for: the run
// neither reads the full TOC nor reports more than one session.
TEST(Identification, AnIdentifiedMultiSessionDiscIsNotAskedForItsSessions) {
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = ExactLayout(kFightingStreet, Kinds(26));
    // Tracks 25 and 26 in a second session: track 24 ends where the 11,400
    // sectors before track 25 begin.
    spec.tracks[23].sectors = kFightingStreet[24] - 11400 - kFightingStreet[23];
    spec.tracks[24].session = 2;
    spec.tracks[25].session = 2;
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    ASSERT_EQ(disc.starts, kFightingStreet);
    ASSERT_EQ(disc.sessionLeadouts.size(), 2u);
    OrvexCall call;
    call.arguments = {"/1", "/TOC"};
    call.commandLog = dir.File("commands.log");
    ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(MatchMessage("PC Engine", "Fighting Street (J)")), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("multi-session"), std::string::npos);
    EXPECT_EQ(CountCommands(ReadCommandLog(call.commandLog), 0x43, 2), 0u);
}

// One sector off anywhere is another disc: the notice, the full TOC and
// CD-TEXT are read, and /NAME= stays.
TEST(Identification, ALayoutOneSectorOffIsNotMatched) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> starts;
    };
    std::vector<Case> cases = {{"lead-out one later", kFightingStreet},
                               {"lead-out one earlier", kFightingStreet},
                               {"a track one later", kFightingStreet},
                               {"Implode from 224", kImplode}};
    cases[0].starts.back() += 1;
    cases[1].starts.back() -= 1;
    cases[2].starts[13] += 1;
    cases[3].starts[0] = 224;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        VirtualDisc disc;
        ASSERT_EQ(WriteDisc(ExactLayout(c.starts, Kinds(c.starts.size() - 1)), dir.path(), disc), "");
        ASSERT_EQ(disc.starts, c.starts);
        OrvexCall call;
        call.arguments = {"/1", "/TOC", "/NAME=Other"};
        call.commandLog = dir.File("commands.log");
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find("-----------------------------------\r\n" + NoMatchNotice() +
                                  "Now reading full TOC... OK...\r\n\r\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("A TOC match"), std::string::npos);
        EXPECT_NE(run.output.find("Save TOC: Other.toc\r\n\r\n"), std::string::npos) << run.output;
        EXPECT_TRUE(PathExists(dir.File("Other/Other.toc")));
        std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
        EXPECT_EQ(CountCommands(log, 0x43, 2), 1u);
        EXPECT_EQ(CountCommands(log, 0x43, 5), 1u);
    }
}

}  // namespace
