// INI helpers: the dialect (sections, keys, values, comments, 0xFF end), the numeric and text
// readers, the writers' new text, and the size limit.

#include "mirelo/ini.h"
#include "tests/support/paths.h"
#include "tests/sensor/file_contents.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the INI readers and writers through real files in a temporary folder and checks return
// codes, destination buffers and the text left on disk. Two tables carry the dialect: a read row
// is a whole file plus one lookup, a write row is the old file, one write and the new file. The
// other tests cover bad arguments, number formats, file replacement and the size limit. Several of
// them chain writes to one file, so an expected text can depend on the calls before it.
struct ReadCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    int expected;  // read with default 7
};

// Expected 7 means that nothing was found and the default came back; 0 for an empty value shows
// that the key was found. In the last row 62 blanks and the digit 1 fill the 63 characters that
// count, so the 2 is cut off. The literal with 0xFF and 9 is split because a hex escape takes in
// all hex digits that follow it, and the 9 would become part of it.
const std::vector<ReadCase> kReadCases = {
    {"key only in the second occurrence of a repeated section",
     "[claheParam]\nwidth=1\n[other]\npeak=9\n[claheParam]\npeak=300\n", "claheParam", "peak", 300},
    {"first matching occurrence wins", "[s]\npeak=1\n[s]\npeak=2\n", "s", "peak", 1},
    {"blank before = does not match", "[s]\npeak =5\n", "s", "peak", 7},
    {"comment line", "[s]\n;peak=5\n", "s", "peak", 7},
    {"value up to the first = of the line", "[s]\npeak=5=6\n", "s", "peak", 5},
    {"digits then letters", "[s]\npeak=12abc\n", "s", "peak", 12},
    {"empty value is 0, not the default", "[s]\npeak=\n", "s", "peak", 0},
    {"leading blanks and sign", "[s]\npeak=  -42\n", "s", "peak", -42},
    {"trailing comment kept in the value", "[s]\npeak=5 ; five\n", "s", "peak", 5},
    {"overflow saturates", "[s]\npeak=99999999999\n", "s", "peak", INT_MAX},
    {"section names are case-sensitive", "[S]\npeak=5\n", "s", "peak", 7},
    {"keys are case-sensitive", "[s]\nPeak=5\n", "s", "peak", 7},
    {"no trimming of section names", "[ s]\npeak=5\n", "s", "peak", 7},
    {"body ends at the next header", "[s]\na=1\n[t]\npeak=5\n", "s", "peak", 7},
    {"body starts right after ] on the header line", "[s] peak=5\n", "s", "peak", 5},
    {"header must begin its line", "x[s]\npeak=5\n", "s", "peak", 7},
    {"[ inside a body line is no header", "[s]\nx=[t]\npeak=5\n", "s", "peak", 5},
    {"name without ] runs to the end of the text", "[s", "s", "peak", 7},
    {"line feed, carriage return and CRLF all end lines", "[s]\r\na=1\rpeak=5\r\n", "s", "peak", 5},
    {"0xFF ends the text", "[s]\n\xFFpeak=5\n", "s", "peak", 7},
    {"value stops at 0xFF", "[s]\npeak=5\xFF" "9\n", "s", "peak", 5},
    {"only the first 63 characters count",
     "[s]\npeak=" + std::string(62, ' ') + "12\n", "s", "peak", 1},
};

TEST(IniRead, DialectTable)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "a.ini");
    for (const ReadCase& c : kReadCases) {
        // The rows share one file, so a reader that kept the text of an earlier call would fail:
        // the second row needs 1, and the first row's text has no [s] at all.
        writeFile(path, c.text);
        EXPECT_EQ(ReadInt_INI(c.section, c.key, path.c_str(), 7), c.expected) << c.what;
    }
}

// Three numbers keep the outcomes apart: 5 is stored, 8 is the default, 0 marks a bad argument. A
// null path, or a null or empty section or key, is refused with 0 and the default is ignored.
TEST(IniRead, BadArgumentsGiveZeroMissingFileGivesDefault)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "a.ini");
    writeFile(path, "[s]\nk=5\n");
    EXPECT_EQ(ReadInt_INI("", "k", path.c_str(), 8), 0);
    EXPECT_EQ(ReadInt_INI(nullptr, "k", path.c_str(), 8), 0);
    EXPECT_EQ(ReadInt_INI("s", "", path.c_str(), 8), 0);
    EXPECT_EQ(ReadInt_INI("s", "k", nullptr, 8), 0);
    EXPECT_EQ(ReadFloat_INI("", "k", path.c_str(), 8.0f), 0.0f);
    EXPECT_EQ(ReadDouble_INI("s", nullptr, path.c_str(), 8.0), 0.0);

    const std::string missing = (dir / "missing.ini");
    EXPECT_EQ(ReadInt_INI("s", "k", missing.c_str(), 8), 8);
    // An empty path counts as a file that cannot be opened, not as a bad argument, so unlike the
    // null path above it gives the default.
    EXPECT_EQ(ReadInt_INI("s", "k", "", 8), 8);
    EXPECT_EQ(ReadFloat_INI("s", "k", missing.c_str(), 2.5f), 2.5f);
    EXPECT_EQ(ReadDouble_INI("s", "k", (dir / "").c_str(), 3.5), 3.5) << "a folder is no file";
    EXPECT_EQ(ReadInt_INI("t", "k", path.c_str(), 8), 8) << "missing section";
    EXPECT_EQ(ReadInt_INI("s", "x", path.c_str(), 8), 8) << "missing key";
}

// The numeric start of the value is converted and the rest ignored, so 1e3x gives 1000 and --1
// gives 0. Comparisons are exact, and the default 9 is expected in no row, so a failed lookup
// cannot pass as a converted value.
TEST(IniRead, FloatingPointValues)
{
    struct Case {
        const char* value;
        double expected;
    };
    const Case cases[] = {
        {"0.5", 0.5}, {" -2.25", -2.25}, {"+4", 4.0}, {"1e3x", 1000.0}, {"3.", 3.0},
        {".25", 0.25}, {"abc", 0.0}, {"", 0.0}, {"--1", 0.0}, {"0.1", 0.1},
        {"1e999", HUGE_VAL}, {"1e-999", 0.0},
    };
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "f.ini");
    for (const Case& c : cases) {
        writeFile(path, std::string("[s]\nv=") + c.value + "\n");
        EXPECT_EQ(ReadDouble_INI("s", "v", path.c_str(), 9.0), c.expected) << c.value;
        EXPECT_EQ(ReadFloat_INI("s", "v", path.c_str(), 9.0f), static_cast<float>(c.expected))
            << c.value;
    }
    writeFile(path, "[s]\nv=1e300\n");
    EXPECT_EQ(ReadFloat_INI("s", "v", path.c_str(), 0.0f), HUGE_VALF) << "narrowed to float";
}

// The return code is 1 for a key that was found, 0 for one that was not, with or without a default
// to copy, and -1 for bad arguments. The size includes the terminator: with size 4, Kestrix is
// stored as Kes and a zero byte.
TEST(IniRead, StringValues)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "s.ini");
    writeFile(path, "[s]\nname=Kestrix ; sensor\nempty=\n");

    char buf[8];
    struct Case {
        const char* what;
        const char* key;
        int size;
        const char* def;
        int result;
        std::string expected;  // the whole buffer of `size` bytes
    };
    const Case cases[] = {
        {"found, truncated and terminated", "name", 8, "d", 1, std::string("Kestrix", 7) + '\0'},
        {"found, zero-filled behind", "name", 4, nullptr, 1, std::string("Kes\0", 4)},
        {"empty value", "empty", 3, "d", 1, std::string(3, '\0')},
        {"not found: default copied, zero-filled", "none", 5, "ab", 0, std::string("ab\0\0\0", 5)},
        {"not found: long default still terminated", "none", 4, "abcdef", 0,
         std::string("abc\0", 4)},
    };
    for (const Case& c : cases) {
        // Refilling with x before each row makes unwritten bytes visible: a zero in the result
        // must come from this call, not from an earlier row.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ReadString_INI("s", c.key, buf, c.size, path.c_str(), c.def), c.result) << c.what;
        EXPECT_EQ(std::string(buf, c.size), c.expected) << c.what;
        EXPECT_EQ(std::string(buf + c.size, sizeof buf - c.size), std::string(sizeof buf - c.size, 'x'))
            << c.what << ": nothing written past the size";
    }

    // Untouched destination: no default, and every bad argument.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ReadString_INI("s", "none", buf, 8, path.c_str(), nullptr), 0);
    EXPECT_EQ(ReadString_INI("", "name", buf, 8, path.c_str(), "d"), -1);
    EXPECT_EQ(ReadString_INI("s", nullptr, buf, 8, path.c_str(), "d"), -1);
    EXPECT_EQ(ReadString_INI("s", "name", nullptr, 8, path.c_str(), "d"), -1);
    EXPECT_EQ(ReadString_INI("s", "name", buf, 0, path.c_str(), "d"), -1);
    EXPECT_EQ(ReadString_INI("s", "name", buf, -1, path.c_str(), "d"), -1);
    EXPECT_EQ(ReadString_INI("s", "name", buf, 8, nullptr, "d"), -1);
    // One check covers all the calls since the memset, because none of them may write: neither the
    // lookup that fails without a default nor the ones refused with -1.
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
}

// Writers: the old text (null: no file), one write, the new text.
struct WriteCase {
    const char* what;
    const char* old;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
};

// A new key goes in after the header and the line breaks behind it. So a blank line under [s]
// stays above the key, and a header without a line break gets the key on its own line as [s]k=5,
// which the readers accept because a body starts right after the bracket. Replacing a value
// rewrites its line up to the end, so a comment behind the old value goes too, but a missing final
// line break is not added.
const std::vector<WriteCase> kWriteCases = {
    {"missing file", nullptr, "s", "k", "5", "[s]\nk=5\n"},
    {"empty file", "", "s", "k", "5", "[s]\nk=5\n"},
    {"new section appended after a line feed", "[t]\na=1\n", "s", "k", "5", "[t]\na=1\n\n[s]\nk=5\n"},
    {"new key becomes the first line of its section", "[s]\na=1\n", "s", "b", "2",
     "[s]\nb=2\na=1\n"},
    {"new key goes to the last occurrence", "[s]\na=1\n[s]\nb=2\n", "s", "c", "3",
     "[s]\na=1\n[s]\nc=3\nb=2\n"},
    {"existing key replaced in the occurrence that holds it", "[s]\na=1\n[s]\nb=2\n", "s", "a",
     "9", "[s]\na=9\n[s]\nb=2\n"},
    {"the rest of the old value line is lost", "[s]\na=1 ; one\nb=2\n", "s", "a", "7",
     "[s]\na=7\nb=2\n"},
    {"empty body: key before the next header", "[s]\n\n[t]\nx=1\n", "s", "k", "5",
     "[s]\n\nk=5\n[t]\nx=1\n"},
    {"header at the end of the text", "[s]", "s", "k", "5", "[s]k=5\n"},
    {"last line without line break", "[s]\na=1", "s", "a", "2", "[s]\na=2"},
    {"0xFF and everything after it dropped", "[s]\na=1\n\xFFtrailing", "s", "b", "2",
     "[s]\nb=2\na=1\n"},
    {"CR before LF dropped on reading", "[s]\r\na=1\r\n", "s", "a", "2", "[s]\na=2\n"},
};

TEST(IniWrite, NewTextTable)
{
    const testsupport::TempFolder dir("mirelo");
    int n = 0;
    for (const WriteCase& c : kWriteCases) {
        // A new name per row makes sure that the row without old text really starts with no file.
        const std::string path = (dir / ("w" + std::to_string(n++) + ".ini"));
        if (c.old != nullptr)
            writeFile(path, c.old);
        EXPECT_EQ(WriteString_INI(c.section, c.key, c.value, path.c_str()), 1) << c.what;
        EXPECT_EQ(readFile(path), asWrittenText(c.expected)) << c.what;
    }
}

// Each new key is put first in its section, so writing first, second and half in that order leaves
// them in the file as half, second, first.
TEST(IniWrite, TypedWritersAndOrderOfNewKeys)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "t.ini");
    EXPECT_EQ(WriteInt_INI("sec", "first", 5, path.c_str()), 1);
    EXPECT_EQ(readFile(path), asWrittenText("[sec]\nfirst=5\n")) << "exactly two lines, each ended by a line end";
    EXPECT_EQ(WriteInt_INI("sec", "second", -12, path.c_str()), 1);
    EXPECT_EQ(WriteFloat_INI("sec", "half", 0.5f, path.c_str()), 1);
    EXPECT_EQ(readFile(path), asWrittenText("[sec]\nhalf=0.500000\nsecond=-12\nfirst=5\n"));
    EXPECT_EQ(ReadFloat_INI("sec", "half", path.c_str(), 0.0f), 0.5f);

    // This empties the value but keeps the key and its place between the other two.
    EXPECT_EQ(WriteNULL_INI("sec", "second", path.c_str()), 1);
    EXPECT_EQ(readFile(path), asWrittenText("[sec]\nhalf=0.500000\nsecond=\nfirst=5\n"));

    // Floats are written with six decimals and no exponent, so 3.0e9 takes 17 characters, which
    // fit in buf, while 1.0e-7 is rounded to zero.
    const struct {
        float value;
        const char* text;
    } floats[] = {{0.0f, "0.000000"}, {-1.25f, "-1.250000"}, {3.0e9f, "3000000000.000000"},
                  {1.0e-7f, "0.000000"}, {0.8f, "0.800000"}};
    for (const auto& f : floats) {
        EXPECT_EQ(WriteFloat_INI("f", "v", f.value, path.c_str()), 1);
        char buf[32];
        EXPECT_EQ(ReadString_INI("f", "v", buf, sizeof buf, path.c_str(), nullptr), 1);
        EXPECT_STREQ(buf, f.text);
    }
}

// Writers return -1 when an argument is bad and 0 when the file cannot be written; an empty path
// belongs to the second group, in line with the readers.
TEST(IniWrite, BadArgumentsAndUnwritableFile)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "b.ini");
    EXPECT_EQ(WriteString_INI("", "k", "v", path.c_str()), -1);
    EXPECT_EQ(WriteString_INI("s", nullptr, "v", path.c_str()), -1);
    EXPECT_EQ(WriteString_INI("s", "k", nullptr, path.c_str()), -1);
    EXPECT_EQ(WriteString_INI("s", "k", "v", nullptr), -1);
    EXPECT_EQ(WriteInt_INI("s", "", 1, path.c_str()), -1);
    EXPECT_EQ(WriteFloat_INI(nullptr, "k", 1.0f, path.c_str()), -1);
    EXPECT_EQ(WriteNULL_INI("s", "k", nullptr), -1);
    EXPECT_FALSE(fileExists(path)) << "nothing written when the arguments are bad";

    // The folder no/such does not exist, and the write has to fail rather than create it.
    EXPECT_EQ(WriteInt_INI("s", "k", 1, (dir / "no/such/folder.ini").c_str()), 0);
    EXPECT_EQ(WriteInt_INI("s", "k", 1, ""), 0);
}

// A write replaces the whole file at once: nothing is left beside it, a name that cannot take
// the new file (a folder) keeps what it was, and a symbolic link there is replaced by the new
// file, never written through into what it points to.
TEST(IniWrite, TheFileIsReplacedWholeNeverWrittenThrough)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "r.ini");
    writeFile(path, "[s]\na=1\n");
    EXPECT_EQ(WriteInt_INI("s", "a", 2, path.c_str()), 1);
    EXPECT_EQ(readFile(path), asWrittenText("[s]\na=2\n"));
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_EQ(WriteInt_INI("s", "a", 3, (dir / "folder.ini").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
    // The two entries are r.ini and folder.ini. The count has to come before the link part, which
    // adds two more names.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2)
        << "no temporary file left";
#ifndef _WIN32  // links need privileges there
    const std::string victim = (dir / "operator.txt"), link = (dir / "l.ini");
    writeFile(victim, "[s]\na=9\n");
    std::filesystem::create_symlink(victim, link);
    EXPECT_EQ(WriteInt_INI("s", "a", 4, link.c_str()), 1);
    EXPECT_EQ(readFile(victim), "[s]\na=9\n");
    // symlink_status looks at the name itself without following it, so a link still in place would
    // be reported as a link and not as a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
    EXPECT_EQ(ReadInt_INI("s", "a", link.c_str(), 0), 4);
#endif
}

// The size limit: texts of 4 MiB or more are refused, never overrun.
TEST(IniLimit, LargeFilesRefusedNotOverrun)
{
    const testsupport::TempFolder dir("mirelo");
    const std::string path = (dir / "big.ini");
    const std::string head = "[s]\nk=5\n";
    // Pads head with one long comment line to exactly total bytes: 8 of head, the semicolon, total
    // - 10 letters and the line feed. total must be at least 10, or the unsigned subtraction wraps
    // round.
    auto padded = [&](std::size_t total) {
        std::string text = head + ";";
        text.append(total - text.size() - 1, 'x');
        return text + "\n";
    };

    // One byte below the limit: read and written normally, as long as the new text fits.
    writeFile(path, padded(MIRELO_INI_MAX_TEXT - 1));
    EXPECT_EQ(ReadInt_INI("s", "k", path.c_str(), 7), 5);
    EXPECT_EQ(WriteInt_INI("s", "k", 6, path.c_str()), 1) << "same length";
    EXPECT_EQ(ReadInt_INI("s", "k", path.c_str(), 7), 6);
    const std::string before = readFile(path);
    // One more digit turns MIRELO_INI_MAX_TEXT - 1 characters into MIRELO_INI_MAX_TEXT, the first
    // length that is refused.
    EXPECT_EQ(WriteInt_INI("s", "k", 66, path.c_str()), 0) << "the new text would reach 4 MiB";
    EXPECT_EQ(readFile(path), before) << "file left as it was";

    // At the limit and far beyond: readers give the default, writers 0, the file untouched.
    for (const std::size_t size : {std::size_t(MIRELO_INI_MAX_TEXT), std::size_t(3 * MIRELO_INI_MAX_TEXT)}) {
        const std::string text = padded(size);
        writeFile(path, text);
        EXPECT_EQ(ReadInt_INI("s", "k", path.c_str(), 7), 7) << size;
        char buf[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(ReadString_INI("s", "k", buf, sizeof buf, path.c_str(), nullptr), 0) << size;
        EXPECT_EQ(WriteInt_INI("s", "k", 1, path.c_str()), 0) << size;
        EXPECT_EQ(readFile(path).size(), text.size()) << size;
    }

    // Dropped carriage returns and a 0xFF end count before the limit.
    std::string crlf;
    // Each 10-byte block shrinks to 8 characters when its two carriage returns go. With a limit of
    // 4194304 the loop stops at 4195310 bytes, above it, and these leave 3356248 characters, below
    // it.
    while (crlf.size() < MIRELO_INI_MAX_TEXT + 1000)
        crlf += "[s]\r\nk=5\r\n";
    writeFile(path, crlf.substr(0, (MIRELO_INI_MAX_TEXT - 1) / 8 * 10));
    EXPECT_EQ(ReadInt_INI("s", "k", path.c_str(), 7), 5) << "below the limit once CRs are dropped";
    // Only the 8 characters of head come before the 0xFF, so the lookup must succeed although the
    // file on disk is longer than the limit.
    writeFile(path, head + "\xFF" + std::string(MIRELO_INI_MAX_TEXT, 'x'));
    EXPECT_EQ(ReadInt_INI("s", "k", path.c_str(), 7), 5) << "text ends at 0xFF";
}

} // namespace
