// The DAT parsers: a record written in either form reads back as itself;
// each malformed DAT is refused with the line where it breaks its rule;
// names come out in UTF-8 with control characters masked; the file is
// bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "output/dat_file.h"
#include "tests/dat/dat_writer.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stdio_capture.h"

namespace {

// Takes md5 last and optional, while DatRom keeps it before sha1, so most rows need not spell it
// out.
DatRom Rom(const std::string& name, std::uint64_t size, const std::string& crc, const std::string& sha1,
           const std::string& md5 = "") {
    return DatRom{name, size, crc, md5, sha1};
}

// A PC Engine layout as redump names it, and a second game.
DatFile TwoGames() {
    // The games exercise optional fields: only track 1 carries an MD5 and Rondo's rom has no
    // SHA-1, so an empty field must come back empty in both forms.
    DatFile dat;
    DatGame a{"Gate of Thunder (Japan)", {}};
    a.roms = {Rom("Gate of Thunder (Japan).cue", 790, "4d2a1b3c", "0123456789abcdef0123456789abcdef01234567"),
              Rom("Gate of Thunder (Japan) (Track 1).bin", 4704000, "00a1b2c3",
                  "89abcdef0123456789abcdef0123456789abcdef", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"),
              Rom("Gate of Thunder (Japan) (Track 2).bin", 119012352, "ffffffff",
                  "fedcba9876543210fedcba9876543210fedcba98")};
    // The ampersand must survive the Logiqx form's XML escaping as well as the ClrMamePro form's
    // quoting.
    DatGame b{"Rondo of Blood & Friends (Japan) (Rev 1)", {}};
    b.roms = {Rom("Rondo (Track 01).bin", 2352, "12345678", "")};
    dat.games = {a, b};
    return dat;
}

// Compares field by field; the size ASSERTs stop each loop before it indexes past the shorter
// list.
void ExpectSameDat(const DatFile& got, const DatFile& want) {
    ASSERT_EQ(got.games.size(), want.games.size());
    for (std::size_t g = 0; g < want.games.size(); ++g) {
        EXPECT_EQ(got.games[g].name, want.games[g].name);
        ASSERT_EQ(got.games[g].roms.size(), want.games[g].roms.size());
        for (std::size_t r = 0; r < want.games[g].roms.size(); ++r) {
            const DatRom& x = got.games[g].roms[r];
            const DatRom& y = want.games[g].roms[r];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.size, y.size);
            EXPECT_EQ(x.crc32, y.crc32);
            EXPECT_EQ(x.md5, y.md5);
            EXPECT_EQ(x.sha1, y.sha1);
        }
    }
}

TEST(DatFile, BothFormsReadBackAsTheRecordTheyWereWrittenFrom) {
    const DatFile want = TwoGames();
    // Each text is parsed into a fresh DatFile; the trace's first 20 characters tell which form
    // failed.
    for (const std::string& text : {dattest::AsLogiqx(want), dattest::AsClrMamePro(want)}) {
        SCOPED_TRACE(text.substr(0, 20));
        DatFile got;
        std::string error;
        ASSERT_TRUE(ParseDat(text, got, error)) << error;
        ExpectSameDat(got, want);
    }
}

// Tracks() keeps only the .bin entries, whatever the case of the extension, skipping the .cue and
// a foreign file and keeping the order; the sizes 2, 3 and 5 show which were taken.
TEST(DatFile, TracksAreTheBinEntriesInOrder) {
    DatGame g{"G", {}};
    g.roms = {Rom("G.cue", 1, "00000000", ""), Rom("G (Track 1).bin", 2, "00000000", ""),
              Rom("G (Track 2).BIN", 3, "00000000", ""), Rom("readme.txt", 4, "00000000", ""),
              Rom("G (Track 3).bin", 5, "00000000", "")};
    const std::vector<const DatRom*> tracks = g.Tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->size, 2u);
    EXPECT_EQ(tracks[1]->size, 3u);
    EXPECT_EQ(tracks[2]->size, 5u);
}

// CRC and SHA-1 digits given in upper case are stored in lower case.
TEST(DatFile, HexDigitsAreKeptInLowerCase) {
    DatFile dat;
    std::string error;
    ASSERT_TRUE(
        ParseDat("game ( name \"G\" rom ( name \"G.bin\" size 2352 crc ABCDEF01 sha1 "
                 "ABCDEF0123456789ABCDEF0123456789ABCDEF01 ) )",
                 dat, error))
        << error;
    EXPECT_EQ(dat.games[0].roms[0].crc32, "abcdef01");
    EXPECT_EQ(dat.games[0].roms[0].sha1, "abcdef0123456789abcdef0123456789abcdef01");
}

struct NameCase {
    const char* rule;
    std::string text;
    std::string name;  // the game's name as the program keeps it
};

class DatNames : public testing::TestWithParam<NameCase> {};

TEST_P(DatNames, ComeOutInUtf8WithControlsMasked) {
    DatFile dat;
    std::string error;
    // Each text holds one game; only its name is checked.
    ASSERT_TRUE(ParseDat(GetParam().text, dat, error)) << error;
    ASSERT_EQ(dat.games.size(), 1u);
    EXPECT_EQ(dat.games[0].name, GetParam().name);
}

// Tails that close the game in each form, so a case supplies only the start of the text and the
// name: kRom ends the ClrMamePro game block, kXmlRom ends the game's start tag and the datafile.
const std::string kRom = " rom ( name \"t.bin\" size 1 crc 00000000 ) )";
const std::string kXmlRom = "><rom name=\"t.bin\" size=\"1\" crc=\"00000000\"/></game></datafile>";

// Valid UTF-8 names pass through untouched, a Latin-1 byte such as E9 is re-encoded as C3 A9, and
// control characters become '_'. An overlong C0 AF is not taken as UTF-8: each byte is read as
// Latin-1, giving C3 80 and C2 AF. ESC and a lone 9B byte each give one '_', while the UTF-8 C2 9B
// and the reference &#x9B; each give two.
INSTANTIATE_TEST_SUITE_P(
    Dat, DatNames,
    testing::Values(NameCase{"Utf8Latin1", "game ( name \"Caf\xC3\xA9 (Japan)\"" + kRom, "Caf\xC3\xA9 (Japan)"},
                    NameCase{"Utf8BeyondLatin1", "game ( name \"\xE6\x97\xA5\xE6\x9C\xAC\"" + kRom,
                             "\xE6\x97\xA5\xE6\x9C\xAC"},
                    NameCase{"Latin1Bytes", "game ( name \"Caf\xE9\"" + kRom, "Caf\xC3\xA9"},
                    NameCase{"EscapeAndCsi",
                             "game ( name \"a\x1B[2Jb\x9B"
                             "1m\"" +
                                 kRom,
                             "a_[2Jb_1m"},
                    NameCase{"OverlongSlash", "game ( name \"a\xC0\xAF\"" + kRom, "a\xC3\x80\xC2\xAF"},
                    NameCase{"OverlongEscape", "game ( name \"a\xC0\x9B\"" + kRom, "a\xC3\x80_"},
                    NameCase{"Utf8C1Control", "game ( name \"a\xC2\x9B" + std::string("b\"") + kRom, "a__b"},
                    NameCase{"XmlCharacterReference", "<datafile><game name=\"a&#27;b&#x9B;c\"" + kXmlRom, "a_b__c"},
                    NameCase{"XmlEntities", "<datafile><game name=\"R &amp; B &lt;1&gt;\"" + kXmlRom, "R & B <1>"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.rule); });

// A malformed text and the exact message ParseDat must give, line number included.
struct BadDat {
    const char* rule;
    std::string text;
    std::string error;
};

class MalformedDat : public testing::TestWithParam<BadDat> {};

TEST_P(MalformedDat, IsRefusedWithTheLineWhereItFails) {
    DatFile dat;
    // Pre-filled with two games so the check below shows that a refused parse clears what was
    // there.
    dat.games.resize(2);
    std::string error;
    EXPECT_FALSE(ParseDat(GetParam().text, dat, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_TRUE(dat.games.empty());  // nothing of a refused DAT is kept
}

// Four lines of a valid game; the text cases append to it, so their faults sit from the DAT's
// fifth line on and the count must carry across a good game.
const std::string kGood = "game (\n name \"G\"\n rom ( name \"G.bin\" size 1 crc 00000000 )\n)\n";

// The line named is where the fault shows: an unclosed quote at the line where it opens, an
// unclosed game or rom block at the line of its name, a missing parenthesis at the line after the
// block name. A 16-digit size is refused as not decimal, nine nested blocks are too deep, and a
// game name must hold 1 to 1024 bytes.
INSTANTIATE_TEST_SUITE_P(
    Dat, MalformedDat,
    testing::Values(
        BadDat{"XmlNotWellFormed",
               "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"G\">\n<rom name=\"a\"\n</datafile>",
               "line 5: Error parsing start element tag"},
        BadDat{"XmlMismatchedTag", "<datafile>\n<game name=\"G\">\n</datafile>\n", "line 3: Start-end tags mismatch"},
        BadDat{"XmlWithoutDatafile", "<?xml version=\"1.0\"?>\n<mame/>\n",
               "line 1: not a Logiqx datafile (no <datafile> element)"},
        BadDat{"XmlGameWithoutName", "<datafile>\n\n<game>\n</game></datafile>",
               "line 3: a game name must hold 1 to 1024 bytes"},
        BadDat{"XmlRomWithoutSize",
               "<datafile>\n<game name=\"G\">\n<rom name=\"a.bin\" crc=\"00000000\"/></game></datafile>",
               "line 3: a rom has no size"},
        BadDat{
            "XmlSizeNotDecimal",
            "<datafile>\n<game name=\"G\">\n\n<rom name=\"a.bin\" size=\"0x10\" crc=\"00000000\"/></game></datafile>",
            "line 4: a rom size must be a decimal number"},
        BadDat{"XmlCrcNotEightHexDigits",
               "<datafile><game name=\"G\">\n<rom name=\"a.bin\" size=\"1\" crc=\"123\"/></game></datafile>",
               "line 2: a rom crc must be 8 hex digits"},
        BadDat{"XmlSha1NotFortyHexDigits",
               "<datafile><game name=\"G\">\n<rom name=\"a.bin\" size=\"1\" crc=\"00000000\" "
               "sha1=\"xyz\"/></game></datafile>",
               "line 2: a rom sha1 must be 40 hex digits"},
        BadDat{"TextQuoteNotClosed", kGood + "game (\n name \"G\n)\n", "line 6: a quoted text is not closed"},
        BadDat{"TextGameNotClosed", kGood + "game (\n name \"H\"\n", "line 5: a game block is not closed"},
        BadDat{"TextRomNotClosed", kGood + "game (\n name \"H\"\n rom ( name \"a.bin\" size 1\n",
               "line 7: a rom block is not closed"},
        BadDat{"TextBlockWithoutParenthesis", kGood + "game\n name \"H\"\n",
               "line 6: a block name must be followed by \"(\""},
        BadDat{"TextStrayClosingParenthesis", kGood + ")\n", "line 5: a block must start with its name"},
        BadDat{"TextGameWithoutName", kGood + "game (\n rom ( name \"a.bin\" size 1 crc 00000000 )\n)\n",
               "line 5: a game has no name"},
        BadDat{"TextRomWithoutCrc", kGood + "game ( name \"H\"\n rom ( name \"a.bin\" size 1 ) )\n",
               "line 6: a rom has no crc"},
        BadDat{"TextRomWithoutName", "game ( name \"H\"\n\n rom ( size 1 crc 00000000 ) )\n",
               "line 3: a rom has no name"},
        BadDat{"TextSizeTooLong", "game ( name \"H\" rom ( name \"a.bin\" size 1234567890123456 crc 00000000 ) )",
               "line 1: a rom size must be a decimal number"},
        BadDat{"TextFieldWithoutValue", "game ( name \"H\" rom ( name \"a.bin\" size ) )",
               "line 1: a rom field must be a name and a value"},
        BadDat{"TextNestedTooDeep", "clrmamepro ( a ( b ( c ( d ( e ( f ( g ( h ( ) ) ) ) ) ) ) ) )",
               "line 1: blocks nest too deep"},
        BadDat{"TextEmptyName", "game ( name \"\" )", "line 1: a game name must hold 1 to 1024 bytes"},
        BadDat{"TextNameTooLong", "game ( name \"" + std::string(1025, 'n') + "\" )",
               "line 1: a game name must hold 1 to 1024 bytes"}),
    [](const testing::TestParamInfo<BadDat>& info) { return std::string(info.param.rule); });

// ParseDat accepts a text with no game: an empty string, a header block alone, and a Logiqx
// datafile behind a UTF-8 byte order mark all succeed with no games, though LoadDatFile refuses an
// empty file.
TEST(DatFile, AnEmptyDatHasNoGames) {
    DatFile dat;
    std::string error;
    EXPECT_TRUE(ParseDat("", dat, error));
    EXPECT_TRUE(ParseDat("clrmamepro ( name \"x\" )\r\n", dat, error));
    EXPECT_TRUE(dat.games.empty());
    EXPECT_TRUE(ParseDat("\xEF\xBB\xBF<datafile></datafile>", dat, error)) << error;
    EXPECT_TRUE(dat.games.empty());
}

// The cap is kMaxDatBytes: a file of exactly that size is still read and parsed, one byte more is
// refused before parsing.
TEST(DatFile, LoadingRefusesAFileLargerThan64MiB) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("big.dat");
    const std::string head = "game ( name \"G\" rom ( name \"G.bin\" size 1 crc 00000000 ) )\n";
    dir.Write("big.dat", head);
    // Blanks after the game: sparse, read whole up to the cap.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // ftruncate pads the file with zero bytes up to the cap without writing them.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxDatBytes)), 0);
    close(fd);
    DatFile dat;
    {
        testsupport::StdoutCapture out;
        EXPECT_FALSE(LoadDatFile(path.c_str(), dat));
        // The NUL bytes of the sparse part are no blanks: the cap is not the reason yet.
        EXPECT_EQ(out.Finish().rfind("Error: The DAT file cannot be used: line 2: ", 0), 0u);
    }
    // One byte past the cap: now the size alone is the reason, with no line number.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxDatBytes) + 1), 0);
    testsupport::StdoutCapture out;
    EXPECT_FALSE(LoadDatFile(path.c_str(), dat));
    EXPECT_EQ(out.Finish(), "Error: The DAT file cannot be used: larger than 64 MiB\r\n");
}

// Success prints nothing, a parse failure prints the parser's message after the shared prefix, and
// for an unopenable path only the start of the message is fixed.
TEST(DatFile, LoadingNamesWhatIsWrong) {
    testsupport::ScratchDir dir;
    dir.Write("good.dat", dattest::AsClrMamePro(TwoGames()));
    dir.Write("bad.dat", "<datafile>\n<game name=\"G\">\n</datafile>\n");
    DatFile dat;
    {
        testsupport::StdoutCapture out;
        EXPECT_TRUE(LoadDatFile(dir.File("good.dat").c_str(), dat));
        EXPECT_EQ(out.Finish(), "");
        // Both games of the ClrMamePro form were loaded into dat.
        EXPECT_EQ(dat.games.size(), 2u);
    }
    {
        testsupport::StdoutCapture out;
        EXPECT_FALSE(LoadDatFile(dir.File("bad.dat").c_str(), dat));
        EXPECT_EQ(out.Finish(), "Error: The DAT file cannot be used: line 3: Start-end tags mismatch\r\n");
    }
    testsupport::StdoutCapture out;
    EXPECT_FALSE(LoadDatFile(dir.File("missing.dat").c_str(), dat));
    EXPECT_EQ(out.Finish().rfind("Error: The DAT file cannot be used: it cannot be opened", 0), 0u);
}

// What stands at the path is said as it is, whatever an earlier call left in errno.
TEST(DatFile, LoadingSaysWhatStandsThereWhenItIsNoFile) {
    testsupport::ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // An empty regular file is refused by LoadDatFile even though ParseDat accepts an empty text.
    dir.Write("empty.dat", "");
    const struct {
        std::string path, message;
    } rows[] = {
        {dir.File("folder"), "Error: The DAT file cannot be used: it is a folder, not a file\r\n"},
        {dir.File("fifo"), "Error: The DAT file cannot be used: it is a FIFO, not a file\r\n"},
        {"/dev/null", "Error: The DAT file cannot be used: it is a device, not a file\r\n"},
        {dir.File("empty.dat"), "Error: The DAT file cannot be used: it is empty\r\n"},
    };
    for (const auto& row : rows) {
        DatFile dat;
        testsupport::StdoutCapture out;
        // A stale value no call here should report: a message built from errno instead of the kind
        // of object at the path would show its text.
        errno = ENOTTY;
        EXPECT_FALSE(LoadDatFile(row.path.c_str(), dat)) << row.path;
        EXPECT_EQ(out.Finish(), row.message) << row.path;
    }
}

}  // namespace
