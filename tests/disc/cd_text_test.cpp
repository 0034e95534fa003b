/*
 * Tests CD-TEXT decoding, reply validation, the CRC check and loading, all against hand-built READ
 * TOC format 5 replies. Reply turns runs of text into 18-byte packs behind a 4-byte header. Decode
 * hands them to DecodeCdText with a chosen last track, and Render flattens the album into one
 * name=value; string, so each case compares a single line. The loading tests bind a RecordedDrive
 * and capture stdout to check the outcome, the console report and the one command sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "disc/cd_text.h"
#include "disc_test_support.h"
#include "scsi/drive_traits.h"

namespace {

using namespace std::string_literals;

// One run of packs of one type: the text bytes flow on from pack to pack and
// the last pack is zero-filled. The CRC bytes hold nonsense: decoding must not
// depend on them.
struct Run {
    // Pack type byte; the cases use 0x80 for titles, 0x81 for performers, 0x87 for genre, 0x8E for
    // UPC/ISRC and so on.
    std::uint8_t type;
    std::string text;
    // Track number for the first pack of the run only; every later pack of the run carries 0x7F.
    std::uint8_t firstTrack = 0;
    // Byte 3 of every pack of the run; the cases set 0x10 to start a later block and 0x80 for
    // double-byte text.
    std::uint8_t blockCharacter = 0;
};

// The big-endian length counts 2 plus the pack bytes. extraBuffer zero bytes follow the packs and
// are not counted. Sequence numbers run on from 0 across all runs.
std::vector<std::uint8_t> Reply(const std::vector<Run>& runs, std::size_t extraBuffer = 64) {
    std::vector<std::uint8_t> packs;
    std::uint8_t sequence = 0;
    for (const Run& run : runs) {
        // Twelve text bytes per pack, rounded up, and an empty text still gets one pack. E.g. 31
        // bytes give (31+11)/12 = 3 packs.
        const std::size_t count = run.text.empty() ? 1 : (run.text.size() + 11) / 12;
        for (std::size_t p = 0; p < count; ++p) {
            // Bytes 0 to 3 are type, track, sequence and block/character. The rest of the array
            // starts zeroed, so a short last pack is zero-filled.
            std::uint8_t pack[18] = {run.type, static_cast<std::uint8_t>(p == 0 ? run.firstTrack : 0x7F), sequence++,
                                     run.blockCharacter};
            for (std::size_t i = 0; i < 12 && p * 12 + i < run.text.size(); ++i)
                pack[4 + i] = static_cast<std::uint8_t>(run.text[p * 12 + i]);
            // Fixed bytes where the CRC goes; Sealed overwrites them when a test needs matching
            // CRCs.
            pack[16] = 0xDE;
            pack[17] = 0xAD;
            packs.insert(packs.end(), pack, pack + 18);
        }
    }
    std::vector<std::uint8_t> reply(4 + packs.size() + extraBuffer, 0);
    // The length leaves out its own two bytes, hence 2 rather than 4 on top of the packs.
    PutBigEndian16(reply.data(), static_cast<std::uint16_t>(2 + packs.size()));
    std::memcpy(reply.data() + 4, packs.data(), packs.size());
    return reply;
}

// Writes nothing for a null or empty value, so empty fields vanish from the rendering.
void Field(std::string& out, const std::string& name, const char* value) {
    if (value != nullptr && value[0] != '\0') out += name + "=" + value + ";";
}

// Every non-empty field of the decoded CD-TEXT, in record order.
std::string Render(const DiscInfo& disc) {
    // A null cdText renders as the word discarded, which the cases expect when decoding throws
    // everything away.
    if (disc.cdText == nullptr) return "discarded";
    const CdTextAlbum& a = *disc.cdText;
    std::string out;
    Field(out, "title", a.title);
    Field(out, "performer", a.performer);
    Field(out, "songwriter", a.songwriter);
    Field(out, "composer", a.composer);
    Field(out, "arranger", a.arranger);
    Field(out, "message", a.message);
    Field(out, "discId", a.discId);
    Field(out, "upc", a.upcEan);
    Field(out, "genre", a.genreName);
    Field(out, "genreText", a.genreDescription);
    // Track fields come after all album fields, numbered from 1 up to lastTrack, so expected
    // strings follow that order.
    for (std::size_t i = 0; i < disc.lastTrack; ++i) {
        const CdTextTrack& t = a.tracks[i];
        const std::string n = std::to_string(i + 1);
        Field(out, n + ".title", t.title);
        Field(out, n + ".performer", t.performer);
        Field(out, n + ".songwriter", t.songwriter);
        Field(out, n + ".composer", t.composer);
        Field(out, n + ".arranger", t.arranger);
        Field(out, n + ".message", t.message);
        Field(out, n + ".isrc", t.isrc);
    }
    return out;
}

// Only lastTrack is set before decoding. DecodeCdText must report true in every case, including
// those whose text ends up discarded.
std::string Decode(const std::vector<std::uint8_t>& reply, std::uint8_t lastTrack) {
    DiscInfo disc{};
    disc.lastTrack = lastTrack;
    EXPECT_TRUE(DecodeCdText(disc, reply.data(), reply.size()));
    const std::string rendered = Render(disc);
    // Freeing only after rendering keeps the strings alive while Render reads them.
    FreeCdText(disc);
    return rendered;
}

// Builds the expected UTF-8 of a long run of two-byte characters.
std::string TimesText(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

struct PackCase {
    const char* name;
    std::vector<Run> runs;
    std::uint8_t lastTrack;
    std::string expected;
};

TEST(CdText, PackFixturesDecodeAsTheWalkPrescribes) {
    // 300 characters, more than the 259 a field keeps, as the cutting case checks.
    const std::string longTitle(300, 'x');
    // Zero bytes end each text. The first text of a type goes to the album and the following texts
    // go to tracks 1, 2 and so on. A genre pack starts with a two-byte code, whose low byte alone
    // picks the name.
    const PackCase cases[] = {
        {"album and track titles",
         {{0x80, "Album\0Song one\0Song two\0"s}},
         2,
         "title=Album;1.title=Song one;2.title=Song two;"},
        {"a text runs on into the next pack",
         {{0x80, "A longer album title\0First\0"s}},
         1,
         "title=A longer album title;1.title=First;"},
        {"a zero at the very start of the next pack ends the text there",
         {{0x80, "ABCDEFGHIJKL\0Track\0"s}},
         1,
         "title=ABCDEFGHIJKL;1.title=Track;"},
        {"two zeros in a row skip a track",
         {{0x81, "Band\0One\0\0Three\0"s}},
         3,
         "performer=Band;1.performer=One;3.performer=Three;"},
        {"every text type reaches its field",
         {{0x80, "T\0t1\0"s},
          {0x81, "P\0p1\0"s},
          {0x82, "S\0s1\0"s},
          {0x83, "C\0c1\0"s},
          {0x84, "A\0a1\0"s},
          {0x85, "M\0m1\0"s}},
         1,
         "title=T;performer=P;songwriter=S;composer=C;arranger=A;message=M;1.title=t1;1.performer=p1;"
         "1.songwriter=s1;1.composer=c1;1.arranger=a1;1.message=m1;"},
        {"genre code and a description across packs",
         {{0x87,
           "\0\x08"
           "Dance music of the disc\0"s}},
         1,
         "genre=Dance;genreText=Dance music of the disc;"},
        {"genre code 0 names no genre", {{0x87, "\0\0Nothing\0"s}}, 1, "genreText=Nothing;"},
        {"genre code 29 names no genre", {{0x87, "\0\x1dOut of range\0"s}}, 1, "genreText=Out of range;"},
        {"only the genre code's low byte counts", {{0x87, "\x01\x1c"s}}, 1, "genre=World Music;"},
        {"disc identification; track texts of its type are passed over",
         {{0x86, "HCD3051\0IGNORED\0"s}},
         1,
         "discId=HCD3051;"},
        {"UPC/EAN from the album text, ISRC from each track's",
         {{0x8E, "4988001234567\0JPABC0000001\0JPABC0000002\0"s}},
         2,
         "upc=4988001234567;1.isrc=JPABC0000001;2.isrc=JPABC0000002;"},
        {"packs 0x88 to 0x8D and 0x8F are passed over",
         {{0x80, "Album\0"s},
          {0x88, "\x01\x02\x03\0\0\0\x04"s},
          {0x89, "zz"s},
          {0x8D, "zz"s},
          {0x8F, "\x01\x01\x03\0\0"s},
          {0x81, "Band\0"s}},
         1,
         "title=Album;performer=Band;"},
        {"control bytes become underscores, other characters stay, in UTF-8",
         {{0x80, "Al\r\nbum\x1b[2J\x7f\xe9\0"s}},
         1,
         "title=Al__bum_[2J_\xc3\xa9;"},
        // 0x9B is the 8-bit CSI: a terminal takes "\x9b" "2J" as ESC [ 2 J.
        {"C1 control bytes become underscores, Latin-1 letters stay, in UTF-8",
         {{0x80,
           "A\x9b"
           "2J\x80\x85\x9f\xa0\xe9\xff\0Song\x90\x9b"
           "8m\0"s},
          {0x8E,
           "\x9b\0JP\x9c"
           "AB\0"s}},
         1,
         "title=A_2J___\xc2\xa0\xc3\xa9\xc3\xbf;upc=_;1.title=Song__8m;1.isrc=JP_AB;"},
        // ISO 8859-1 on the disc, UTF-8 in the program: the 259 characters of
        // the longest text take twice the bytes, and still fit.
        {"the longest text of letters keeps its 259 characters in UTF-8",
         {{0x80, std::string(300, '\xe9') + "\0Next\0"s}},
         1,
         "title=" + TimesText("\xc3\xa9", 259) + ";1.title=Next;"},
        // A code is ASCII: a letter there is no part of it.
        {"a catalog number or ISRC keeps ASCII alone",
         {{0x8E,
           "49880\xe9\0JP\xc0"
           "AB\0"s}},
         1,
         "upc=49880_;1.isrc=JP_AB;"},
        {"a text longer than its field is cut and the next text stays in step",
         {{0x80, longTitle + "\0Next\0"s}},
         1,
         "title=" + std::string(259, 'x') + ";1.title=Next;"},
        {"an ISRC and a UPC longer than their fields are cut",
         {{0x8E, "12345678901234567\0ABCDEFGHIJKLMNOP\0"s}},
         1,
         "upc=1234567890123;1.isrc=ABCDEFGHIJKL;"},
        {"a later block (another language) leaves the first block's texts",
         {{0x80, "English\0One\0"s}, {0x80, "Deutsch und mehr\0Eins\0"s, 0, 0x10}},
         1,
         "title=English;1.title=One;"},
        {"an empty album text leaves the album title empty", {{0x80, "\0Song\0"s}}, 1, "1.title=Song;"},
        {"a run that starts at a track's text is discarded", {{0x80, "Album\0"s}, {0x81, "One\0"s, 1}}, 1, "discarded"},
        {"double-byte text discards everything decoded so far",
         {{0x80, "Album\0"s}, {0x81, "\x82\xa0\0"s, 0, 0x80}},
         1,
         "discarded"},
        {"a track number beyond the last track discards everything",
         {{0x80, "Album\0One\0Two\0Three\0"s}},
         2,
         "discarded"},
    };
    for (const PackCase& c : cases) {
        // All cases share one expectation, so the trace names the failing one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(Reply(c.runs), c.lastTrack), c.expected);
    }
}

TEST(CdText, TheWalkStopsAtTheEndOfTheDataReturned) {
    // The second pack, the performer, lies in the buffer but the length will not cover it.
    std::vector<std::uint8_t> reply = Reply({{0x80, "Album\0"s}, {0x81, "Band\0"s}});
    // The drive said it returned only the first pack; what lies behind it is not data.
    PutBigEndian16(reply.data(), 2 + 18);
    EXPECT_EQ(Decode(reply, 1), "title=Album;");
}

TEST(CdText, TheWalkStopsAtTheEndOfTheBufferWithoutAZeroPack) {
    // A buffer filled to its last byte with packs and a length claiming more.
    std::vector<std::uint8_t> reply = Reply({{0x80, "Album title of twenty-four\0"s}}, 0);
    PutBigEndian16(reply.data(), 0xFFFF);
    EXPECT_EQ(Decode(reply, 1), "title=Album title of twenty-four;");
    // A text cut off by the end of the data keeps what arrived.
    std::vector<std::uint8_t> cut = Reply({{0x80, "ABCDEFGHIJKLMNOPQRSTUVWX"s}}, 0);
    // 24 letters fill exactly two packs with no closing zero, and the whole text still comes
    // through.
    EXPECT_EQ(Decode(cut, 1), "title=ABCDEFGHIJKLMNOPQRSTUVWX;");
}

TEST(CdText, GenreNamesFollowTheTable) {
    // Names exist for codes 1 to 28; 0 and 29 give null, as in the decoding cases.
    EXPECT_EQ(cd::GenreName(0), nullptr);
    EXPECT_STREQ(cd::GenreName(1), "Not defined");
    EXPECT_STREQ(cd::GenreName(4), "Childrens' Music");
    EXPECT_STREQ(cd::GenreName(24), "Rhythm & Blues");
    EXPECT_STREQ(cd::GenreName(28), "World Music");
    EXPECT_EQ(cd::GenreName(29), nullptr);
}

struct LoadCase {
    const char* name;
    // Command status: 1 is success; 4 comes with the recorded sense text and 0 with no text, per
    // RecordedStatusMessage.
    std::uint8_t status;
    std::vector<std::uint8_t> reply;
    CdTextOutcome outcome;
    std::string console;
};

TEST(CdText, LoadingReadsReportsAndNamesTheAlbum) {
    // A four-byte reply that holds no packs.
    std::vector<std::uint8_t> empty(4, 0);
    PutBigEndian16(empty.data(), 4);
    const LoadCase cases[] = {
        {"found with a title", 1, Reply({{0x80, "Album\0One\0"s}}), CdTextOutcome::Present,
         "Checking for CD-TEXT data... Found...\r\n\r\nAlbum Title: \"Album\"\r\n\r\n"},
        {"found with an empty title", 1, Reply({{0x80, "\0One\0"s}}), CdTextOutcome::Present,
         "Checking for CD-TEXT data... Found...\r\n\r\n"},
        {"found but discarded", 1, Reply({{0x80, "Album\0"s, 0, 0x80}}), CdTextOutcome::Absent,
         "Checking for CD-TEXT data... Found...\r\n\r\n"},
        {"no packs", 1, empty, CdTextOutcome::Absent, "Checking for CD-TEXT data... Not found...\r\n\r\n"},
        {"command failed",
         4,
         {},
         CdTextOutcome::Absent,
         "Checking for CD-TEXT data... Failure...\r\nError: Recorded sense text\r\n\r\n"},
        {"command failed without a text",
         0,
         {},
         CdTextOutcome::Absent,
         "Checking for CD-TEXT data... Failure...\r\n\r\n"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh drive and binding per case, so commands and traits never carry over.
        RecordedDrive drive;
        drive.cdTextStatus = c.status;
        drive.cdTextReply = c.reply;
        DriveBinding binding(drive);
        DiscInfo disc{};
        disc.lastTrack = 1;
        StdoutCapture capture;
        EXPECT_EQ(LoadCdText(disc), c.outcome);
        EXPECT_EQ(capture.Finish(), c.console);
        // cdText must be set exactly when the outcome is Present; a discarded decode leaves it
        // null even though packs were found.
        EXPECT_EQ(disc.cdText != nullptr, c.outcome == CdTextOutcome::Present);
        // Exactly one command: READ TOC format 5 asking for 63504 bytes.
        EXPECT_EQ(drive.commands, (std::vector<std::string>{"READ TOC 5 63504"}));
        FreeCdText(disc);
    }
}

// The reply with a matching CRC in every pack.
std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> reply) {
    // Pack count from the header length minus the two reserved bytes. Each CRC covers the first 16
    // bytes of its pack and goes big-endian into bytes 16 and 17.
    const std::size_t packs = (GetBigEndian16(reply.data()) - 2) / 18;
    for (std::size_t k = 0; k < packs; ++k) {
        std::uint8_t* pack = reply.data() + 4 + 18 * k;
        PutBigEndian16(pack + 16, cd::SubcodeCrc(pack, 16));
    }
    return reply;
}

// Replies that are CD-TEXT and replies that are not, each named after the
// rule it keeps or breaks.
TEST(CdText, OnlyWholePacksOfCdTextAreFound) {
    // holds is what CdTextReplyHolds must answer for the reply the lambda builds.
    struct Case {
        const char* rule;
        std::function<std::vector<std::uint8_t>()> reply;
        bool holds;
    };
    const Case cases[] = {
        {"whole packs of CD-TEXT",
         [] {
             // Two packs: the title run and an empty 0x8F pack.
             return Reply({{0x80, "Album\0One\0"s}, {0x8F, ""}});
         },
         true},
        {"the plain TOC in reply to format 5",
         [] {
             // A format 0 TOC padded with zeros; its descriptors must not pass for packs.
             std::vector<std::uint8_t> toc = TocReply(1, {{0, false}, {3590, true}}, 17842);
             toc.resize(toc.size() + 64);
             return toc;
         },
         false},
        {"no packs",
         [] {
             std::vector<std::uint8_t> r(64, 0);
             // Length 2 covers only the reserved bytes, leaving no pack.
             PutBigEndian16(r.data(), 2);
             return r;
         },
         false},
        {"a pack cut short",
         [] {
             std::vector<std::uint8_t> r = Reply({{0x80, "Album\0One\0"s}});
             // Taking 11 from the length leaves the only pack 11 bytes short of its 18.
             PutBigEndian16(r.data(), static_cast<std::uint16_t>(GetBigEndian16(r.data()) - 11));
             return r;
         },
         false},
        {"a pack type below 80h",
         [] {
             std::vector<std::uint8_t> r = Reply({{0x80, "Album\0One\0"s}});
             // Byte 4 is the first pack's type.
             r[4] = 0x7F;
             return r;
         },
         false},
        {"a pack type above 8Fh",
         [] {
             return Reply({{0x80, "Album\0"s}, {0x90, "x"}});
         },
         false},
        {"a sequence number that skips",
         [] {
             std::vector<std::uint8_t> r = Reply({{0x80, "Album title of twenty-four\0"s}});
             // Offset 4 + 18 + 2 is the second pack's sequence byte, which should read 1.
             r[4 + 18 + 2] = 5;
             return r;
         },
         false},
        {"sequence numbers afresh in a new block",
         [] {
             std::vector<std::uint8_t> r = Reply({{0x80, "Album\0"s}, {0x80, "Titre\0"s, 0, 0x10}});
             // The second pack opens a new block (0x10) and starts its sequence again at 0, which
             // must still be accepted.
             r[4 + 18 + 2] = 0;
             return r;
         },
         true},
        {"a length beyond the buffer",
         [] {
             std::vector<std::uint8_t> r = Reply({{0x80, "Album\0"s}}, 0);
             // The length claims two packs, but the buffer holds one and nothing after it.
             PutBigEndian16(r.data(), static_cast<std::uint16_t>(2 + 36));
             return r;
         },
         false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> reply = c.reply();
        EXPECT_EQ(CdTextReplyHolds(reply.data(), reply.size()), c.holds) << c.rule;
    }
}

std::string DecodeChecked(std::vector<std::uint8_t> reply, std::uint8_t lastTrack, CdTextCrcCheck& check) {
    // The check works on this copy of the reply, and decoding sees what the check leaves.
    check = DropBadCdTextPacks(reply.data(), reply.size());
    return Decode(reply, lastTrack);
}

TEST(CdText, PacksWithABadCrcAreDroppedWithTheTextsOfTheirType) {
    const std::vector<std::uint8_t> good =
        Sealed(Reply({{0x80, "Album title of twenty-four\0One\0"s}, {0x81, "Band\0Singer\0"s}, {0x8F, ""}}));
    CdTextCrcCheck check;
    EXPECT_EQ(DecodeChecked(good, 1, check),
              "title=Album title of twenty-four;performer=Band;1.title=One;1.performer=Singer;");
    EXPECT_EQ(check.packs, 5u);
    EXPECT_EQ(check.bad, 0u);
    EXPECT_FALSE(check.unchecked);
    // The second TITLE pack arrived damaged: the titles cannot be placed, the performers can.
    std::vector<std::uint8_t> damaged = good;
    // Flips a bit in a text byte of the second pack, inside the title run, so that pack's CRC
    // fails.
    damaged[4 + 18 + 9] ^= 0x20;
    // Losing one title pack drops every title, because later titles can no longer be placed; the
    // performer run is intact and stays.
    EXPECT_EQ(DecodeChecked(damaged, 1, check), "performer=Band;1.performer=Singer;");
    EXPECT_EQ(check.packs, 5u);
    EXPECT_EQ(check.bad, 1u);
    EXPECT_FALSE(check.unchecked);
}

// A drive that sends no CRC at all fails every pack's: nothing can be told
// apart, so everything is kept.
TEST(CdText, PacksAreKeptUncheckedWhenNoCrcMatches) {
    std::vector<std::uint8_t> reply = Reply({{0x80, "Album\0One\0"s}, {0x8F, ""}});
    // Zeroing the CRC bytes of both packs makes every CRC fail. The check then marks the reply
    // unchecked and drops nothing.
    for (std::size_t k = 0; k < 2; ++k) reply[4 + 18 * k + 16] = reply[4 + 18 * k + 17] = 0;
    CdTextCrcCheck check;
    EXPECT_EQ(DecodeChecked(reply, 1, check), "title=Album;1.title=One;");
    EXPECT_EQ(check.bad, 2u);
    EXPECT_TRUE(check.unchecked);
}

TEST(CdText, AReplyOfAnotherFormatIsNotFound) {
    RecordedDrive drive;
    // A format 0 TOC returned for the format 5 request.
    drive.cdTextReply = TocReply(1, {{0, false}, {3590, true}}, 17842);
    DriveBinding binding(drive);
    DiscInfo disc{};
    disc.lastTrack = 2;
    StdoutCapture capture;
    EXPECT_EQ(LoadCdText(disc), CdTextOutcome::Absent);
    EXPECT_EQ(capture.Finish(), "Checking for CD-TEXT data... Not found...\r\n\r\n");
    EXPECT_EQ(disc.cdText, nullptr);
    // Besides Not found, the drive's CD-TEXT reply is recorded as not usable.
    EXPECT_EQ(driveTraits.cdText, ReplyCheck::NotUsable);
}

}  // namespace
