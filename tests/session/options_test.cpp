#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/options.h"

namespace {

struct Case {
    std::vector<std::string> args;
    void (*expect)(RipSettings& s);  // turns default settings into the expected ones
};

struct Parsed {
    OptionOutcome outcome;
    RipSettings settings;
    std::vector<std::string> storage;
};

Parsed Parse(std::vector<std::string> args) {
    Parsed p{OptionOutcome::GoOn, RipSettings{}, std::move(args)};
    p.storage.insert(p.storage.begin(), "orvex");
    std::vector<char*> entries;
    for (std::string& a : p.storage) entries.push_back(a.data());
    p.outcome = ParseOptions(static_cast<int>(entries.size()), entries.data(), p.settings);
    return p;
}

void ExpectSame(const RipSettings& got, const RipSettings& want, const std::string& label) {
    EXPECT_EQ(got.driveId, want.driveId) << label;
    EXPECT_EQ(got.readSpeed, want.readSpeed) << label;
    EXPECT_EQ(got.trackOnly, want.trackOnly) << label;
    EXPECT_EQ(got.readRetry, want.readRetry) << label;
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
    EXPECT_EQ(got.systemAspi, want.systemAspi) << label;
    EXPECT_EQ(std::string(got.baseName ? got.baseName : "<none>"), std::string(want.baseName ? want.baseName : "<none>"))
        << label;
    EXPECT_EQ(std::memcmp(&got.encoderConfig, &want.encoderConfig, sizeof(BE_CONFIG)), 0) << label;
}

void EnableVbr(RipSettings& s) {
    s.encoderConfig.format.LHV1.bEnableVBR = 1;
    s.encoderConfig.format.LHV1.bWriteVBRHeader = 1;
    s.mp3Output = true;
}

const Case kCases[] = {
    {{}, [](RipSettings&) {}},
    {{"/3"}, [](RipSettings& s) { s.driveId = 3; }},
    {{"/12"}, [](RipSettings& s) { s.driveId = 1; }},
    {{"/1", "/3"}, [](RipSettings& s) { s.driveId = 3; }},
    {{"/0"}, [](RipSettings&) {}},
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
         s.encoderConfig.format.LHV1.dwMaxBitrate = 256;
         EnableVbr(s);
     }},
    {{"/RS=22050"}, [](RipSettings& s) { s.encoderConfig.format.LHV1.dwReSampleRate = 22050; }},
    {{"/vbr=37"},
     [](RipSettings& s) {
         s.encoderConfig.format.LHV1.nVBRQuality = 3;
         EnableVbr(s);
     }},
    {{"/MP3"},
     [](RipSettings& s) {
         s.mp3Only = true;
         s.mp3Output = true;
     }},
    {{"/APE"}, [](RipSettings& s) { s.apeOutput = true; }},
    {{"/APELEVEL=insane"},
     [](RipSettings& s) {
         s.apeOutput = true;
         s.apeLevel = 5000;
     }},
    {{"/APELEVEL=fast", "/APELEVEL=normal"},
     [](RipSettings& s) {
         s.apeOutput = true;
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
};

TEST(Options, EveryRowOfTheTable) {
    for (const Case& c : kCases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        Parsed p = Parse(c.args);
        EXPECT_EQ(p.outcome, OptionOutcome::GoOn) << label;
        RipSettings want;
        c.expect(want);
        ExpectSame(p.settings, want, label);
    }
}

TEST(Options, ArgumentsAreLowerCasedInPlaceButTheNameKeepsItsCase) {
    Parsed p = Parse({"/SPEED=MAX", "/NAME=Dracula X (J)"});
    EXPECT_EQ(p.storage[1], "/speed=max");
    EXPECT_EQ(p.storage[2], "/NAME=Dracula X (J)");
    EXPECT_EQ(p.settings.baseName, p.storage[2].c_str() + 6);
}

TEST(Options, ExclusionRule) {
    struct ExclusionCase {
        std::vector<std::string> args;
        bool accepted;
    };
    const ExclusionCase cases[] = {
        {{"/MP3", "/PCEP"}, false},      {{"/HUGOX", "/PCEP"}, false},   {{"/MP3", "/HUGOX"}, false},
        {{"/APE", "/MP3"}, false},       {{"/APE", "/VBR=4"}, false},    {{"/APELEVEL=high", "/HUGOX"}, false},
        {{"/APE", "/MBR=128"}, false},   {{"/APE", "/PCEP"}, false},     {{"/APE", "/BR=192"}, true},
        {{"/PCEP", "/VBR=2"}, true},     {{"/APE", "/RS=22050"}, true},  {{"/HUGOX", "/MBR=192"}, true},
        {{"/MP3", "/APELEVEL"}, true},
    };
    for (const ExclusionCase& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_EQ(CheckExclusiveOptions(p.settings), c.accepted) << c.args[0] << " " << c.args[1];
    }
}

TEST(Options, TooLongArgumentIsRefused) {
    Parsed ok = Parse({"/NAME=" + std::string(264, 'n')});
    EXPECT_EQ(ok.outcome, OptionOutcome::GoOn);
    EXPECT_EQ(std::strlen(ok.settings.baseName), 264u);
    Parsed refused = Parse({"/NAME=" + std::string(265, 'n')});
    EXPECT_EQ(refused.outcome, OptionOutcome::TooLong);
}

}  // namespace
