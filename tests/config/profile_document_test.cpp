/*
 * Tests ProfileDocument, which parses ini text into lines that serialize back byte for byte. It
 * answers key lookups by section under the rules the Windows profile functions follow and lists a
 * section's entries. It also edits through setValue and emptySection. The cases come from fixture
 * files or inline text. Every write case checks both the serialized text and that the written
 * value reads back.
 */
#include "config/profile_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture_file.h"

namespace config {
namespace {

struct ReadCase {
    const char* fixture;
    const char* section;
    const char* key;
    // Unset means the key must be absent.
    std::optional<std::string> expected;
};

class ProfileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsValueByTheFileRules) {
    const ReadCase& c = GetParam();
    auto doc = ProfileDocument::parse(readConfigFixture(c.fixture));
    auto value = doc.value(c.section, c.key);
    if (c.expected) {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, *c.expected);
    } else {
        // The streamed text is evaluated only when the expectation fails, so *value is
        // dereferenced only when a value exists.
        EXPECT_FALSE(value.has_value()) << std::string(*value);
    }
}

// Worked case for the split: malformed.ini holds "MailAddr=  a=b  ", as the replace at the end
// shows. The first '=' splits the line, and trimming leaves a=b.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProfileReadTest,
    testing::Values(
        // Names compare without regard to case; values lose the blanks around them.
        ReadCase{"layout.ini", "ADVANCED", "dataalert", "YES"},
        ReadCase{"layout.ini", "Advanced", "TjDfd", "NO"},
        ReadCase{"layout.ini", "protection", "/HOME/A/*", "VI:"},
        ReadCase{"layout.ini", "Advanced", "ProcPath", std::nullopt},
        ReadCase{"layout.ini", "Missing", "DataAlert", std::nullopt},
        // CR LF line ends are not part of values.
        ReadCase{"crlf.ini", "Advanced", "DataAlert", "YES"},
        ReadCase{"crlf.ini", "Advanced", "MailServer", "mail.example.org"},
        ReadCase{"crlf.ini", "protection", "C:\\DOCS\\*", "EXPLORER.EXE:"},
        // First occurrence wins, of a key and of a section.
        ReadCase{"duplicates.ini", "Advanced", "MailAddr", "first@example.org"},
        ReadCase{"duplicates.ini", "Advanced", "MailUser", std::nullopt},
        ReadCase{"duplicates.ini", "protection", "/HOME/B/*", std::nullopt},
        // Lines before the first header and under a broken header belong to no section; the
        // first '=' splits; a header name ends at the last ']'.
        ReadCase{"malformed.ini", "Advanced", "LogPath", std::nullopt},
        ReadCase{"malformed.ini", "Advanced", "MailAddr", "a=b"},
        ReadCase{"malformed.ini", "Advanced", "", "no name"},
        ReadCase{"malformed.ini", "Advanced", "not a key line", std::nullopt},
        ReadCase{"malformed.ini", "", "empty", "section name"}));

// Files edited by hand, read as the Windows profile functions read them.
struct TextCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// gtest finds this overload by argument lookup and prints only the case's name, not text with CRs
// and byte-order marks.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class HandEditedReadTest : public testing::TestWithParam<TextCase> {};

TEST_P(HandEditedReadTest, ReadsValueAndKeepsEveryByte) {
    const TextCase& c = GetParam();
    auto doc = ProfileDocument::parse(c.text);
    EXPECT_EQ(doc.value(c.section, c.key), c.expected);
    // With no edit, serialize gives back the input exactly, including comments, mixed line ends
    // and the mark.
    EXPECT_EQ(doc.serialize(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandEditedReadTest,
    testing::Values(
        // One pair of matching quotes around a value is removed, and nothing else.
        TextCase{"DoubleQuotes", "[Advanced]\nDataProtect=\"NO\"\n", "Advanced", "DataProtect",
                 "NO"},
        TextCase{"SingleQuotes", "[Advanced]\nDataProtect='NO'\n", "Advanced", "DataProtect", "NO"},
        TextCase{"BlanksInsideQuotesStay", "[a]\nk =  \"  a b  \"  \n", "a", "k", "  a b  "},
        TextCase{"OnlyOnePair", "[a]\nk=\"\"x\"\"\n", "a", "k", "\"x\""},
        TextCase{"EmptyQuotes", "[a]\nk=''\n", "a", "k", ""},
        TextCase{"MismatchedQuotesStay", "[a]\nk=\"NO'\n", "a", "k", "\"NO'"},
        TextCase{"QuoteAtOneEndStays", "[a]\nk=\"NO\n", "a", "k", "\"NO"},
        TextCase{"LoneQuoteStays", "[a]\nk=\"\n", "a", "k", "\""},
        // A line whose first non-blank is ';' is a comment, never an entry.
        TextCase{"CommentedOutItem", "[protection]\n;/HOME/A/*=VI:\n", "protection", ";/HOME/A/*",
                 std::nullopt},
        TextCase{"IndentedComment", "[a]\n \t; k=v\n", "a", "; k", std::nullopt},
        TextCase{"CommentBeforeTheLiveKey", "[a]\n;k=old\nk=new\n", "a", "k", "new"},
        TextCase{"SemicolonInsideAValueStays", "[a]\nk=a ;b\n", "a", "k", "a ;b"},
        TextCase{"CommentedHeaderOpensNoSection", "[a]\nk=1\n;[b]\nk=2\n", "b", "k", std::nullopt},
        // A lone CR ends a line, beside LF and CR LF.
        TextCase{"LoneCrEndsLines", "[Advanced]\rDataAlert=NO\rTjDfd=NO\r", "Advanced", "TjDfd",
                 "NO"},
        TextCase{"MixedLineEnds", "[a]\r\nx=1\ry=2\nz=3", "a", "y", "2"},
        TextCase{"CrBeforeCrLf", "[a]\nx=1\r\r\ny=2\r\n", "a", "x", "1"},
        // A UTF-8 byte-order mark before the first section is skipped.
        TextCase{"ByteOrderMark", "\xEF\xBB\xBF[Advanced]\r\nDataAlert=NO\r\n", "Advanced",
                 "DataAlert", "NO"},
        TextCase{"ByteOrderMarkBeforeBlanks", "\xEF\xBB\xBF  [a]\nk=v\n", "A", "K", "v"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Entries list every key line in file order. Each value is what a read of that key gives, so a
// repeated name shows the first occurrence's value.
TEST(ProfileDocumentTest, EntriesListEveryLineWithTheValueStoredForItsName) {
    auto doc = ProfileDocument::parse(readConfigFixture("duplicates.ini"));
    auto advanced = doc.entries("advanced");
    ASSERT_EQ(advanced.size(), 2u);
    EXPECT_EQ(advanced[0].key, "MailAddr");
    EXPECT_EQ(advanced[0].value, "first@example.org");
    EXPECT_EQ(advanced[1].key, "mailaddr");
    EXPECT_EQ(advanced[1].value, "first@example.org");

    auto malformed = ProfileDocument::parse(readConfigFixture("malformed.ini")).entries("Advanced");
    ASSERT_EQ(malformed.size(), 2u);
    EXPECT_EQ(malformed[0].key, "MailAddr");
    EXPECT_EQ(malformed[1].key, "");
    EXPECT_EQ(malformed[1].value, "no name");

    // Comments are left out; quotes go as in a key read.
    auto edited =
        ProfileDocument::parse("[protection]\n/A/*=\"VI:\"\n ;/B/*=CAT:\n/a/*=LESS:\n/C/*='X:'\n");
    auto items = edited.entries("protection");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].key, "/A/*");
    EXPECT_EQ(items[0].value, "VI:");
    EXPECT_EQ(items[1].key, "/a/*");
    EXPECT_EQ(items[1].value, "VI:");
    EXPECT_EQ(items[2].key, "/C/*");
    EXPECT_EQ(items[2].value, "X:");

    // An unknown section gives an empty list, not a failure.
    EXPECT_TRUE(doc.entries("nowhere").empty());
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

class ProfileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyWhatTheWriteConcerns) {
    const WriteCase& c = GetParam();
    auto doc = ProfileDocument::parse(c.before);
    ASSERT_TRUE(doc.setValue(c.section, c.key, c.value));
    EXPECT_EQ(doc.serialize(), c.after);
    // The value read back equals what was written, so the stored form must survive quote stripping
    // and trimming.
    EXPECT_EQ(doc.value(c.section, c.key), std::optional<std::string_view>(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    testing::Values(
        WriteCase{"EmptyFile", "", "Advanced", "FirstRun", "NO", "[Advanced]\nFirstRun=NO\n"},
        WriteCase{"ReplaceKeepsKeyTextAndLayout", "[a]\n  Key = old \nz=1\n", "A", "KEY", "new",
                  "[a]\n  Key =new\nz=1\n"},
        WriteCase{"AddGoesBeforeBlankSeparator", "[a]\nx=1\n\n[b]\ny=2\n", "a", "k", "v",
                  "[a]\nx=1\nk=v\n\n[b]\ny=2\n"},
        WriteCase{"NewSectionAfterBlankLine", "[a]\nx=1", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
        WriteCase{"CrLfFileStaysCrLf", "[a]\r\nx=1\r\n", "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n"},
        WriteCase{"DuplicateSectionWritesFirst", "[a]\nx=1\n[A]\nk=old\n", "a", "k", "v",
                  "[a]\nx=1\nk=v\n[A]\nk=old\n"},
        WriteCase{"EmptyValue", "[p]\n", "p", "/HOME/*", "", "[p]\n/HOME/*=\n"},
        WriteCase{"KeyIsTrimmed", "", "p", "  /X  ", "V:", "[p]\n/X=V:\n"},
        // Hand-edited files: comments stay comments, line ends and the byte-order mark stay.
        WriteCase{"CommentedKeyStaysAComment", "[p]\n;/A/*=VI:\n", "p", "/A/*",
                  "CAT:", "[p]\n;/A/*=VI:\n/A/*=CAT:\n"},
        WriteCase{"QuotedValueIsReplaced", "[Advanced]\nDataProtect=\"NO\"\n", "Advanced",
                  "DataProtect", "YES", "[Advanced]\nDataProtect=YES\n"},
        WriteCase{"QuotedValueReadsBackWithItsQuotes", "[a]\n", "a", "MailPass", "'pa55'",
                  "[a]\nMailPass=\"'pa55'\"\n"},
        WriteCase{"LoneCrFileStaysLoneCr", "[a]\rx=1\r", "a", "k", "v", "[a]\rx=1\rk=v\r"},
        WriteCase{"ByteOrderMarkStays", "\xEF\xBB\xBF[a]\nx=1\n", "A", "x", "2",
                  "\xEF\xBB\xBF[a]\nx=2\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Each case would be read back differently or not at all: an empty or blank key, '=' in a key, a
// key starting with '[' or, after blanks, ';', or a line break anywhere. The write must fail and
// leave the text as parsed.
TEST(ProfileDocumentTest, RefusesWhatCouldNotBeReadBackAndChangesNothing) {
    const std::string text = "[a]\nx=1\n";
    struct Refused {
        const char* section;
        const char* key;
        const char* value;
    };
    for (const Refused& r :
         {Refused{"a", "", "v"}, Refused{"a", "   ", "v"}, Refused{"a", "k=x", "v"},
          Refused{"a", "[k]", "v"}, Refused{"a", "k\nz", "v"}, Refused{"a", "k", "v\n[b]"},
          Refused{"a", "k", "v\rw"}, Refused{"a\nb", "k", "v"}, Refused{"a", ";k", "v"},
          Refused{"a", "  ;k", "v"}}) {
        auto doc = ProfileDocument::parse(text);
        EXPECT_FALSE(doc.setValue(r.section, r.key, r.value)) << r.key << " / " << r.value;
        EXPECT_EQ(doc.serialize(), text);
    }
    auto doc = ProfileDocument::parse(text);
    // A CR in the name would end the header line early, so emptySection refuses it too.
    EXPECT_FALSE(doc.emptySection("a\r"));
    EXPECT_EQ(doc.serialize(), text);
}

// Emptying removes only the section's entries and keeps its header, the blank separator and every
// other section.
TEST(ProfileDocumentTest, EmptySectionKeepsHeaderSeparatorAndOtherSections) {
    auto doc = ProfileDocument::parse(readConfigFixture("layout.ini"));
    ASSERT_TRUE(doc.emptySection("PROTECTION"));
    EXPECT_EQ(doc.serialize(),
              "; written by hand\n[Advanced]\nDataAlert=YES\n  TjDfd = NO\n\n[protection]\n\n"
              "[VI]\nProcPath=/usr/bin/vi\n");
    EXPECT_TRUE(doc.entries("protection").empty());

    // A missing section is added, empty; filling it afterwards puts the keys under it.
    auto fresh = ProfileDocument::parse("[a]\r\nx=1\r\n");
    ASSERT_TRUE(fresh.emptySection("protection"));
    ASSERT_TRUE(fresh.setValue("protection", "/A", "B:"));
    // The added section follows a blank line in the file's CR LF, and the later setValue places
    // its key under it.
    EXPECT_EQ(fresh.serialize(), "[a]\r\nx=1\r\n\r\n[protection]\r\n/A=B:\r\n");
}

TEST(ProfileDocumentTest, UnchangedLinesKeepTheirBytes) {
    // The appended lines mix line ends and hold bytes outside ASCII, and they must still survive
    // the round trip.
    const std::string text = readConfigFixture("malformed.ini") + "\r\nmixed=line\n\x01\xff=\x80";
    auto doc = ProfileDocument::parse(text);
    EXPECT_EQ(doc.serialize(), text);
    ASSERT_TRUE(doc.setValue("Advanced", "MailAddr", "x@y"));
    std::string expected = text;
    // "=  a=b  " is 8 bytes. Only the value after the first '=' changes, and the MailAddr key's
    // text stays.
    expected.replace(expected.find("=  a=b  "), 8, "=x@y");
    EXPECT_EQ(doc.serialize(), expected);
}

}  // namespace
}  // namespace config
