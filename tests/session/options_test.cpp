/*
 * Drives the option parser through ParseOptionsWith with argument vectors built in the test, then
 * compares the resulting RipSettings with defaults edited by a per-row function. A table of rows
 * covers the program's own options. Further tests check CheckExclusiveOptions, the length limits,
 * in-place lower-casing and the four kinds of prefix option on a private table whose callbacks
 * report to a global. Error text goes to standard output and is captured with StdoutCapture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/options.h"
#include "tests/support/stdio_capture.h"

namespace {

// One row holds the arguments after argv[0] and a function that edits a default RipSettings into
// the expected one. A row that edits nothing expects its arguments to change nothing.
struct Case {
    std::vector<std::string> args;
    void (*expect)(RipSettings& s);  // turns default settings into the expected ones
};

// The argument strings are kept beside the settings because the parser lower-cases them in place
// and baseName and imagePath point into them, as the in-place tests check.
struct Parsed {
    OptionOutcome outcome;
    RipSettings settings;
    std::vector<std::string> storage;
};

Parsed ParseWith(std::vector<std::string> args, std::span<const PrefixOption> prefixed) {
    Parsed p{OptionOutcome::GoOn, RipSettings{}, std::move(args)};
    // argv[0] takes no part in parsing, so the first test argument is parameter 1 in the error
    // messages.
    p.storage.insert(p.storage.begin(), "orvex");
    std::vector<char*> entries;
    // data() gives writable buffers, which in-place lower-casing needs.
    for (std::string& a : p.storage) entries.push_back(a.data());
    p.outcome = ParseOptionsWith(static_cast<int>(entries.size()), entries.data(), p.settings, prefixed);
    return p;
}

// Uses the program's own prefix table. ParseWith lets a test pass another one.
Parsed Parse(std::vector<std::string> args) { return ParseWith(std::move(args), PrefixOptions()); }

// Compares field by field so that a failure names the field. readOffset, readOffsetGiven and
// datPath are left out here and checked in OffsetAndDatReachTheSettings.
void ExpectSame(const RipSettings& got, const RipSettings& want, const std::string& label) {
    EXPECT_EQ(got.driveId, want.driveId) << label;
    EXPECT_EQ(got.readSpeed, want.readSpeed) << label;
    EXPECT_EQ(got.trackOnly, want.trackOnly) << label;
    EXPECT_EQ(got.readRetry, want.readRetry) << label;
    EXPECT_EQ(got.sectorRetries, want.sectorRetries) << label;
    EXPECT_EQ(got.devicesOnly, want.devicesOnly) << label;
    EXPECT_EQ(got.forceRip, want.forceRip) << label;
    EXPECT_EQ(got.tocOnly, want.tocOnly) << label;
    EXPECT_EQ(got.rawData, want.rawData) << label;
    EXPECT_EQ(got.mp3Only, want.mp3Only) << label;
    EXPECT_EQ(got.apeOutput, want.apeOutput) << label;
    EXPECT_EQ(got.apeLevel, want.apeLevel) << label;
    EXPECT_EQ(got.pcepOutput, want.pcepOutput) << label;
    EXPECT_EQ(got.hugoxOutput, want.hugoxOutput) << label;
    EXPECT_EQ(got.mp3Output, want.mp3Output) << label;
    EXPECT_EQ(got.binOutput, want.binOutput) << label;
    EXPECT_EQ(got.systemAspi, want.systemAspi) << label;
    EXPECT_EQ(got.driveNumberGiven, want.driveNumberGiven) << label;
    EXPECT_EQ(got.verify, want.verify) << label;
    EXPECT_EQ(std::string(got.imagePath ? got.imagePath : "<none>"),
              std::string(want.imagePath ? want.imagePath : "<none>"))
        << label;
    EXPECT_EQ(std::string(got.baseName ? got.baseName : "<none>"),
              std::string(want.baseName ? want.baseName : "<none>"))
        << label;
    // The encoder block is compared byte for byte, so every field the parser writes there counts.
    EXPECT_EQ(std::memcmp(&got.encoderConfig, &want.encoderConfig, sizeof(BE_CONFIG)), 0) << label;
}

// Both the /MBR= and /VBR= rows expect these three changes on top of their own value.
void EnableVbr(RipSettings& s) {
    s.encoderConfig.format.LHV1.bEnableVBR = 1;
    s.encoderConfig.format.LHV1.bWriteVBRHeader = 1;
    s.mp3Output = true;
}

// Rows with an empty function expect the argument to be ignored, so /speed=fast, /track=x,
// /readretry=256, /readretry= and /devices2 leave the defaults. /speed=70000 is cut to 16 bits
// (70000 - 65536 = 4464), /speed=max2 reads as 2, and x/Name= shows that /NAME= is found further
// into an argument, unlike /IMAGE=.
const Case kCases[] = {
    {{}, [](RipSettings&) {}},
    {{"/3"},
     [](RipSettings& s) {
         s.driveId = 3;
         // A drive number also marks the number as given. The /0 row shows this on its own, since
         // driveId keeps its default.
         s.driveNumberGiven = true;
     }},
    {{"/12"},
     [](RipSettings& s) {
         // /12 selects drive 1, not 12.
         s.driveId = 1;
         s.driveNumberGiven = true;
     }},
    {{"/1", "/3"},
     [](RipSettings& s) {
         // When two drive numbers are given, the later one wins.
         s.driveId = 3;
         s.driveNumberGiven = true;
     }},
    {{"/0"}, [](RipSettings& s) { s.driveNumberGiven = true; }},
    {{"/SPEED=MAX"}, [](RipSettings& s) { s.readSpeed = 0xFFFF; }},
    {{"/Speed=Max"}, [](RipSettings& s) { s.readSpeed = 0xFFFF; }},
    {{"/speed=max2"}, [](RipSettings& s) { s.readSpeed = 2; }},
    {{"/speed=24"}, [](RipSettings& s) { s.readSpeed = 24; }},
    {{"/speed=70000"}, [](RipSettings& s) { s.readSpeed = static_cast<std::uint16_t>(70000); }},
    {{"/speed=fast"}, [](RipSettings&) {}},
    {{"/track=7"}, [](RipSettings& s) { s.trackOnly = 7; }},
    {{"/track=257"}, [](RipSettings& s) { s.trackOnly = 257; }},
    {{"/track=x"}, [](RipSettings&) {}},
    {{"/readretry=20"}, [](RipSettings& s) { s.readRetry = 20; }},
    {{"/readretry=256"}, [](RipSettings&) {}},
    {{"/readretry="}, [](RipSettings&) {}},
    {{"/DEVICES"}, [](RipSettings& s) { s.devicesOnly = true; }},
    {{"/devices2"}, [](RipSettings&) {}},
    {{"/ForceRip"}, [](RipSettings& s) { s.forceRip = true; }},
    {{"/TOC"}, [](RipSettings& s) { s.tocOnly = true; }},
    {{"/RAW"}, [](RipSettings& s) { s.rawData = 1; }},
    {{"/BR=192"}, [](RipSettings& s) { s.encoderConfig.format.LHV1.dwBitrate = 192; }},
    {{"/br="}, [](RipSettings&) {}},
    {{"/MBR=256"},
     [](RipSettings& s) {
         // /MBR= sets the ceiling and also turns VBR on through EnableVbr.
         s.encoderConfig.format.LHV1.dwMaxBitrate = 256;
         EnableVbr(s);
     }},
    {{"/RS=22050"}, [](RipSettings& s) { s.encoderConfig.format.LHV1.dwReSampleRate = 22050; }},
    {{"/vbr=37"},
     [](RipSettings& s) {
         // /vbr=37 ends as quality 3, not 37.
         s.encoderConfig.format.LHV1.nVBRQuality = 3;
         EnableVbr(s);
     }},
    {{"/MP3"},
     [](RipSettings& s) {
         // /MP3 sets both the MP3-only flag and MP3 output.
         s.mp3Only = true;
         s.mp3Output = true;
     }},
    {{"/APE"}, [](RipSettings& s) { s.apeOutput = true; }},
    {{"/APELEVEL=insane"},
     [](RipSettings& s) {
         s.apeOutput = true;
         // Each /APELEVEL= word also turns APE output on. insane maps to 5000, extrahigh to 4000,
         // high to 3000 and normal to 1000, while best leaves the level at its default.
         s.apeLevel = 5000;
     }},
    {{"/APELEVEL=fast", "/APELEVEL=normal"},
     [](RipSettings& s) {
         s.apeOutput = true;
         // When two levels are given, the later one wins.
         s.apeLevel = 1000;
     }},
    {{"/APELEVEL=best"}, [](RipSettings& s) { s.apeOutput = true; }},
    {{"/APELEVEL=ExtraHigh"},
     [](RipSettings& s) {
         s.apeOutput = true;
         s.apeLevel = 4000;
     }},
    {{"/apelevel=high"},
     [](RipSettings& s) {
         s.apeOutput = true;
         s.apeLevel = 3000;
     }},
    {{"/PCEP"},
     [](RipSettings& s) {
         s.pcepOutput = true;
         // /PCEP also sets encoder mode 3 and turns on MP3 output.
         s.encoderConfig.format.LHV1.nMode = 3;
         s.mp3Output = true;
     }},
    {{"/HUGOX"},
     [](RipSettings& s) {
         s.hugoxOutput = true;
         s.mp3Output = true;
     }},
    {{"/NAME=My Disc"}, [](RipSettings& s) { s.baseName = "My Disc"; }},
    {{"/NAME=Dracula X (J)"}, [](RipSettings& s) { s.baseName = "Dracula X (J)"; }},
    {{"x/Name=Kept CASE"}, [](RipSettings& s) { s.baseName = "Kept CASE"; }},
    {{"/SYSTEMASPI"}, [](RipSettings& s) { s.systemAspi = 1; }},
    {{"/unknown", "garbage"}, [](RipSettings&) {}},
    // /IMAGE= matches only at the start, in any case, and keeps the path as typed
    // whatever older option texts it holds.
    {{"/IMAGE=/srv/Games/Dracula X (J).cue"}, [](RipSettings& s) { s.imagePath = "/srv/Games/Dracula X (J).cue"; }},
    {{"/image=Mixed/Case.CUE"}, [](RipSettings& s) { s.imagePath = "Mixed/Case.CUE"; }},
    {{"/Image=/srv/name=x/Disc.cue"}, [](RipSettings& s) { s.imagePath = "/srv/name=x/Disc.cue"; }},
    {{"/IMAGE=/tmp/track=3/Disc.cue"}, [](RipSettings& s) { s.imagePath = "/tmp/track=3/Disc.cue"; }},
    {{"/IMAGE=/speed=max/a.cue"}, [](RipSettings& s) { s.imagePath = "/speed=max/a.cue"; }},
    {{"/IMAGE=/toc"}, [](RipSettings& s) { s.imagePath = "/toc"; }},
    {{"/IMAGE=/1"}, [](RipSettings& s) { s.imagePath = "/1"; }},
    {{"/IMAGE=a.cue", "/IMAGE=b.cue"}, [](RipSettings& s) { s.imagePath = "b.cue"; }},
    {{"/IMAGE=a.cue", "/TRACK=2", "/NAME=Kept"},
     [](RipSettings& s) {
         // An image path does not end the parse, so a later /TRACK= and /NAME= still apply.
         s.imagePath = "a.cue";
         s.trackOnly = 2;
         s.baseName = "Kept";
     }},
    {{"/NAME=/image=x.cue"}, [](RipSettings& s) { s.baseName = "/image=x.cue"; }},
    // /RETRIES= is the program's own re-reading; /READRETRY= the drive's.
    {{"/RETRIES=0"}, [](RipSettings& s) { s.sectorRetries = 0; }},
    {{"/retries=+99", "/READRETRY=9"},
     [](RipSettings& s) {
         // A leading + is accepted, and the program's retries and the drive's read retries are
         // kept apart.
         s.sectorRetries = 99;
         s.readRetry = 9;
     }},
    {{"/Retries=012"}, [](RipSettings& s) { s.sectorRetries = 12; }},
    {{"x/IMAGE=a.cue"}, [](RipSettings&) {}},
    {{"/IMAGES=a.cue"}, [](RipSettings&) {}},
    {{"/IMAGE"}, [](RipSettings&) {}},
    // /VERIFY is the whole argument, in any case; an argument that only holds
    // it turns nothing on, nor does it reach an older row.
    {{"/VERIFY"}, [](RipSettings& s) { s.verify = true; }},
    {{"/verify", "/MP3"},
     [](RipSettings& s) {
         s.verify = true;
         s.mp3Only = true;
         s.mp3Output = true;
     }},
    {{"/VERIFY=1"}, [](RipSettings&) {}},
    {{"/VERIFYX"}, [](RipSettings&) {}},
    {{"x/VERIFY"}, [](RipSettings&) {}},
    {{"/NAME=/VERIFY"}, [](RipSettings& s) { s.baseName = "/VERIFY"; }},
};

// Every row must parse with GoOn, even the rows whose arguments are ignored.
TEST(Options, EveryRowOfTheTable) {
    for (const Case& c : kCases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        Parsed p = Parse(c.args);
        EXPECT_EQ(p.outcome, OptionOutcome::GoOn) << label;
        RipSettings want;
        // The expected settings start as RipSettings{} and are then edited by the row.
        c.expect(want);
        ExpectSame(p.settings, want, label);
    }
}

TEST(Options, ArgumentsAreLowerCasedInPlaceButTheNameKeepsItsCase) {
    Parsed p = Parse({"/SPEED=MAX", "/NAME=Dracula X (J)"});
    EXPECT_EQ(p.storage[1], "/speed=max");
    EXPECT_EQ(p.storage[2], "/NAME=Dracula X (J)");
    // baseName points into the argument itself, 6 characters in, just past /NAME=.
    EXPECT_EQ(p.settings.baseName, p.storage[2].c_str() + 6);
}

// Flavours that exclude each other; /VERIFY with a run that rips nothing.
TEST(Options, ExclusionRule) {
    // accepted is what CheckExclusiveOptions must return for the parsed arguments.
    struct ExclusionCase {
        std::vector<std::string> args;
        bool accepted;
    };
    // /APE goes with /BR= and /RS= but not with the VBR options. A bare /APELEVEL without = sets
    // nothing, so it passes with /MP3. /VERIFY is refused beside /TOC and /devices but accepted
    // with ripping options.
    const ExclusionCase cases[] = {
        {{"/MP3", "/PCEP"}, false},          {{"/HUGOX", "/PCEP"}, false},  {{"/MP3", "/HUGOX"}, false},
        {{"/APE", "/MP3"}, false},           {{"/APE", "/VBR=4"}, false},   {{"/APELEVEL=high", "/HUGOX"}, false},
        {{"/APE", "/MBR=128"}, false},       {{"/APE", "/PCEP"}, false},    {{"/APE", "/BR=192"}, true},
        {{"/PCEP", "/VBR=2"}, true},         {{"/APE", "/RS=22050"}, true}, {{"/HUGOX", "/MBR=192"}, true},
        {{"/MP3", "/APELEVEL"}, true},       {{"/VERIFY", "/TOC"}, false},  {{"/devices", "/verify"}, false},
        {{"/VERIFY", "/APE"}, true},         {{"/VERIFY", "/PCEP"}, true},  {{"/VERIFY", "/TRACK=2"}, true},
        {{"/VERIFY", "/IMAGE=a.cue"}, true},
    };
    for (const ExclusionCase& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_EQ(CheckExclusiveOptions(p.settings), c.accepted) << c.args[0] << " " << c.args[1];
    }
}

TEST(Options, PrefixArgumentsAreLeftAsTyped) {
    Parsed p = Parse({"/Image=/Srv/Name=X.CUE", "/SPEED=MAX"});
    EXPECT_EQ(p.storage[1], "/Image=/Srv/Name=X.CUE");
    // imagePath points 7 characters in, just past /Image=, and the path keeps its case.
    EXPECT_EQ(p.settings.imagePath, p.storage[1].c_str() + 7);
    // A later ordinary argument is still lower-cased.
    EXPECT_EQ(p.storage[2], "/speed=max");
}

TEST(Options, AnImageExcludesOtherDrives) {
    struct ExclusionCase {
        std::vector<std::string> args;
        bool accepted;
    };
    // An image is refused beside /SYSTEMASPI, any drive number or /DEVICES, in either order. Two
    // images pass.
    const ExclusionCase cases[] = {
        {{"/IMAGE=a.cue", "/SYSTEMASPI"}, false}, {{"/systemaspi", "/image=a.cue"}, false},
        {{"/IMAGE=a.cue", "/1"}, false},          {{"/0", "/IMAGE=a.cue"}, false},
        {{"/IMAGE=a.cue", "/12"}, false},         {{"/IMAGE=a.cue", "/DEVICES"}, false},
        {{"/IMAGE=a.cue", "/APE"}, true},         {{"/IMAGE=a.cue", "/PCEP"}, true},
        {{"/IMAGE=a.cue", "/TOC"}, true},         {{"/IMAGE=/1", "/IMAGE=b.cue"}, true},
    };
    for (const ExclusionCase& c : cases) {
        Parsed p = Parse(c.args);
        // Capture starts after parsing, so only what CheckExclusiveOptions prints is compared: the
        // error line on refusal and nothing on acceptance.
        testsupport::StdoutCapture out;
        EXPECT_EQ(CheckExclusiveOptions(p.settings), c.accepted) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(out.Finish(),
                  c.accepted ? "" : "Error: Too many mutually exclusive parameters. Remove one or more\r\n")
            << c.args[0] << " " << c.args[1];
    }
}

TEST(Options, PreservationLayoutExcludesEveryOtherAudioForm) {
    struct ExclusionCase {
        std::vector<std::string> args;
        bool accepted;
    };
    // /BIN is refused beside /RAW and beside every MP3 or APE form, and it passes with speed,
    // track and image options. /BINARY is not /BIN.
    const ExclusionCase cases[] = {
        {{"/BIN", "/RAW"}, false},    {{"/raw", "/bin"}, false},           {{"/BIN", "/MP3"}, false},
        {{"/BIN", "/APE"}, false},    {{"/BIN", "/APELEVEL=high"}, false}, {{"/BIN", "/PCEP"}, false},
        {{"/BIN", "/HUGOX"}, false},  {{"/BIN", "/MBR=192"}, false},       {{"/BIN", "/VBR=3"}, false},
        {{"/BIN", "/SPEED=8"}, true}, {{"/BIN", "/TRACK=2"}, true},        {{"/Bin", "/IMAGE=a.cue"}, true},
        {{"/BINARY", "/RAW"}, true},
    };
    for (const ExclusionCase& c : cases) {
        Parsed p = Parse(c.args);
        testsupport::StdoutCapture out;
        EXPECT_EQ(CheckExclusiveOptions(p.settings), c.accepted) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(out.Finish(),
                  c.accepted ? "" : "Error: Too many mutually exclusive parameters. Remove one or more\r\n")
            << c.args[0] << " " << c.args[1];
    }
    EXPECT_TRUE(Parse({"/bIn"}).settings.binOutput);
    // /BIN must be the whole argument, though in any case.
    EXPECT_FALSE(Parse({"/BINARY"}).settings.binOutput);
}

// The rules for every kind of prefix option, shown on a table of rows that
// stand for the kinds later options are made of.
struct PrefixSeen {
    std::string path;
    std::int32_t offset = 0;
    // -1 marks that no /RETRIES= callback has run.
    std::int32_t retries = -1;
    bool bin = false;
    // Counts the callbacks, to show that ignored and refused arguments reach none of them.
    int calls = 0;
};
// The callbacks capture nothing, so they report here. Each case resets this before it parses.
PrefixSeen seen;

// The table has one row of each kind. Path keeps the rest of the argument as typed, Number parses
// a signed integer checked against the two bounds, and Whole must match the full argument.
constexpr PrefixOption kTestPrefixOptions[] = {
    {"/DAT=", PrefixKind::Path, 0, 0,
     [](RipSettings&, const char* text, std::int32_t) {
         seen.path = text;
         ++seen.calls;
     }},
    {"/OFFSET=", PrefixKind::Number, -2940, 2940,
     [](RipSettings&, const char*, std::int32_t n) {
         seen.offset = n;
         ++seen.calls;
     }},
    {"/RETRIES=", PrefixKind::Number, 0, 255,
     [](RipSettings&, const char*, std::int32_t n) {
         seen.retries = n;
         ++seen.calls;
     }},
    {"/BIN", PrefixKind::Whole, 0, 0,
     [](RipSettings&, const char*, std::int32_t) {
         seen.bin = true;
         ++seen.calls;
     }},
};

TEST(Options, PrefixOptionKinds) {
    struct PrefixCase {
        std::vector<std::string> args;
        OptionOutcome outcome;
        std::string message;
        PrefixSeen want;
        // This field is null when the older rows should leave every default.
        void (*table)(RipSettings& s);  // what the older rows set
    };
    // Number values accept a sign and leading zeros, and -0 reads as 0. An empty value, a sign
    // alone, trailing text, a space, two signs and values beyond 32 bits are all refused with the
    // range message, so 4294967296 does not wrap to 0. For lengths, a path argument of 5 + 4090 =
    // 4095 characters fits and 4096 does not, and a number argument of 8 + 262 = 270 fits and 271
    // does not.
    const PrefixCase cases[] = {
        {{"/DAT=/srv/name=x.dat"}, OptionOutcome::GoOn, "", {"/srv/name=x.dat", 0, -1, false, 1}, nullptr},
        {{"/dat=Mixed/CASE.dat", "/track=3"},
         OptionOutcome::GoOn,
         "",
         {"Mixed/CASE.dat", 0, -1, false, 1},
         [](RipSettings& s) { s.trackOnly = 3; }},
        {{"/OFFSET=-2940"}, OptionOutcome::GoOn, "", {"", -2940, -1, false, 1}, nullptr},
        {{"/offset=+2940"}, OptionOutcome::GoOn, "", {"", 2940, -1, false, 1}, nullptr},
        {{"/Offset=0006"}, OptionOutcome::GoOn, "", {"", 6, -1, false, 1}, nullptr},
        {{"/offset=-0"}, OptionOutcome::GoOn, "", {"", 0, -1, false, 1}, nullptr},
        {{"/RETRIES=0", "/retries=255"}, OptionOutcome::GoOn, "", {"", 0, 255, false, 2}, nullptr},
        {{"/BIN"}, OptionOutcome::GoOn, "", {"", 0, -1, true, 1}, nullptr},
        {{"/bin"}, OptionOutcome::GoOn, "", {"", 0, -1, true, 1}, nullptr},
        // Not the whole argument: left to the older rows, which take none of these.
        {{"/BINARY", "/bin=1", "x/bin"}, OptionOutcome::GoOn, "", {"", 0, -1, false, 0}, nullptr},
        // Prefix only: an option text further in is no match.
        {{"x/OFFSET=5", "/name=/OFFSET=5"},
         OptionOutcome::GoOn,
         "",
         {"", 0, -1, false, 0},
         [](RipSettings& s) { s.baseName = "/OFFSET=5"; }},
        {{"/OFFSET=2941"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=-2941"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset="}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=-"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=12x"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset= 12"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=--1"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=4294967296"}, OptionOutcome::BadValue, "Error: /OFFSET= takes -2940 to 2940\r\n", {}, nullptr},
        {{"/offset=-99999999999999999999999"},
         OptionOutcome::BadValue,
         "Error: /OFFSET= takes -2940 to 2940\r\n",
         {},
         nullptr},
        {{"/RETRIES=-1"}, OptionOutcome::BadValue, "Error: /RETRIES= takes 0 to 255\r\n", {}, nullptr},
        // The first bad value ends the parse: nothing after it is read.
        {{"/retries=256", "/BIN"}, OptionOutcome::BadValue, "Error: /RETRIES= takes 0 to 255\r\n", {}, nullptr},
        {{"/DAT=" + std::string(4090, 'd')},
         OptionOutcome::GoOn,
         "",
         {std::string(4090, 'd'), 0, -1, false, 1},
         nullptr},
        {{"/DAT=" + std::string(4091, 'd')},
         OptionOutcome::TooLong,
         "Error: Parameter 1 is longer than 4095 characters\r\n",
         {},
         nullptr},
        // A number option is an argument like the older ones: 270 characters at most.
        {{"/OFFSET=" + std::string(262, '0')}, OptionOutcome::GoOn, "", {"", 0, -1, false, 1}, nullptr},
        {{"/OFFSET=" + std::string(263, '0')},
         OptionOutcome::TooLong,
         "Error: Parameter 1 is longer than 270 characters\r\n",
         {},
         nullptr},
    };
    for (const PrefixCase& c : cases) {
        // The label is cut to 40 characters because some arguments run to thousands.
        const std::string label = c.args[0].substr(0, 40);
        seen = PrefixSeen{};
        testsupport::StdoutCapture out;
        Parsed p = ParseWith(c.args, kTestPrefixOptions);
        EXPECT_EQ(out.Finish(), c.message) << label;
        EXPECT_EQ(p.outcome, c.outcome) << label;
        // After a refusal, no callback may have run and the settings are not compared.
        if (c.outcome != OptionOutcome::GoOn) {
            EXPECT_EQ(seen.calls, 0) << label;
            continue;
        }
        EXPECT_EQ(seen.path, c.want.path) << label;
        EXPECT_EQ(seen.offset, c.want.offset) << label;
        EXPECT_EQ(seen.retries, c.want.retries) << label;
        EXPECT_EQ(seen.bin, c.want.bin) << label;
        EXPECT_EQ(seen.calls, c.want.calls) << label;
        RipSettings want;
        if (c.table != nullptr) c.table(want);
        // Arguments that no prefix row took must still reach the older rows and change nothing
        // else.
        ExpectSame(p.settings, want, label);
    }
}

TEST(Options, RetriesOutsideTheirRangeAreUsageErrors) {
    // The program's /RETRIES= row allows only 0 to 99. 4294967301 is 2^32 + 5, and it is refused
    // rather than wrapped to 5.
    for (const char* bad : {"/RETRIES=100", "/retries=-1", "/RETRIES=", "/RETRIES=5x", "/RETRIES=4294967301"}) {
        testsupport::StdoutCapture out;
        Parsed p = Parse({bad});
        EXPECT_EQ(out.Finish(), "Error: /RETRIES= takes 0 to 99\r\n") << bad;
        EXPECT_EQ(p.outcome, OptionOutcome::BadValue) << bad;
    }
    EXPECT_EQ(RipSettings{}.sectorRetries, 5);  // not given
}

TEST(Options, ImagePathsUpTo4095Characters) {
    // 7 + 4088 = 4095 characters is the longest image argument that fits.
    const std::string fits = "/IMAGE=" + std::string(4088, 'p');
    Parsed ok = Parse({fits});
    EXPECT_EQ(ok.outcome, OptionOutcome::GoOn);
    ASSERT_NE(ok.settings.imagePath, nullptr);
    EXPECT_EQ(std::strlen(ok.settings.imagePath), 4088u);
    testsupport::StdoutCapture out;
    // The too-long argument comes second, hence Parameter 2 in the message.
    Parsed refused = Parse({"/SPEED=4", fits + "p"});
    EXPECT_EQ(out.Finish(), "Error: Parameter 2 is longer than 4095 characters\r\n");
    EXPECT_EQ(refused.outcome, OptionOutcome::TooLong);
    // Every other argument keeps the old limit, whatever it holds further in.
    testsupport::StdoutCapture other;
    // 6 + 7 + 258 = 271 characters is refused, because the 4095 limit holds only when the argument
    // starts with /IMAGE=.
    Parsed name = Parse({"/NAME=/IMAGE=" + std::string(258, 'n')});
    EXPECT_EQ(other.Finish(), "Error: Parameter 1 is longer than 270 characters\r\n");
    EXPECT_EQ(name.outcome, OptionOutcome::TooLong);
}

TEST(Options, TooLongArgumentIsRefused) {
    // 6 + 264 = 270 characters fits the limit, and one character more is refused.
    Parsed ok = Parse({"/NAME=" + std::string(264, 'n')});
    EXPECT_EQ(ok.outcome, OptionOutcome::GoOn);
    EXPECT_EQ(std::strlen(ok.settings.baseName), 264u);
    Parsed refused = Parse({"/NAME=" + std::string(265, 'n')});
    EXPECT_EQ(refused.outcome, OptionOutcome::TooLong);
}

}  // namespace

namespace {

// The program's own rows of /OFFSET= and /DAT=: the value reaches the
// settings, a bad offset is the usage error.
TEST(Options, OffsetAndDatReachTheSettings) {
    struct Case {
        std::vector<std::string> args;
        OptionOutcome outcome;
        // This flag tells an offset given as 0 from no /OFFSET= at all.
        bool offsetGiven;
        std::int32_t offset;
        const char* dat;  // the typed path, or nullptr
        const char* message;
    };
    // /Dat= keeps the path's case and spaces, while text after the offset number is refused.
    const Case cases[] = {
        {{"/OFFSET=+48"}, OptionOutcome::GoOn, true, 48, nullptr, ""},
        {{"/offset=-2940", "/Dat=Redump/PCE CD.dat"}, OptionOutcome::GoOn, true, -2940, "Redump/PCE CD.dat", ""},
        {{"/offset=0"}, OptionOutcome::GoOn, true, 0, nullptr, ""},
        {{"/TRACK=2"}, OptionOutcome::GoOn, false, 0, nullptr, ""},
        {{"/OFFSET=2941"}, OptionOutcome::BadValue, false, 0, nullptr, "Error: /OFFSET= takes -2940 to 2940\r\n"},
        {{"/OFFSET=48 samples"}, OptionOutcome::BadValue, false, 0, nullptr, "Error: /OFFSET= takes -2940 to 2940\r\n"},
    };
    for (const Case& c : cases) {
        testsupport::StdoutCapture out;
        Parsed p = Parse(c.args);
        EXPECT_EQ(out.Finish(), c.message) << c.args[0];
        EXPECT_EQ(p.outcome, c.outcome) << c.args[0];
        if (c.outcome != OptionOutcome::GoOn) continue;
        // Checks the fields that ExpectSame leaves out.
        EXPECT_EQ(p.settings.readOffsetGiven, c.offsetGiven) << c.args[0];
        EXPECT_EQ(p.settings.readOffset, c.offset) << c.args[0];
        if (c.dat == nullptr) {
            // Without /DAT=, the path stays null.
            EXPECT_EQ(p.settings.datPath, nullptr) << c.args[0];
        } else {
            ASSERT_NE(p.settings.datPath, nullptr) << c.args[0];
            EXPECT_STREQ(p.settings.datPath, c.dat) << c.args[0];
        }
    }
}

}  // namespace
