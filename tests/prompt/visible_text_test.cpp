// What the dialog makes of the names in a question: every character that could hide, reorder or
// break the shown text becomes an escape, and the engine's message splits into its lines.
#include <gtest/gtest.h>

#include <string>

#include "prompt/question_text.h"
#include "prompt/visible_text.h"
#include "prompt_requests.h"

using namespace corvantis::prompt;

namespace {

// Passes the bytes with an explicit size, so embedded NULs and invalid sequences reach visibleName
// intact. The result is converted back to UTF-8 for comparison.
std::string visible(const std::string& bytes) {
    return visibleName(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toStdString();
}

}  // namespace

TEST(VisibleNameTest, EscapesWhatALabelWouldNotShowAsItself) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain path", "/home/anna/Documents/a b.txt", "/home/anna/Documents/a b.txt"},
        {"non-Latin letters", "/srv/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.ods",
         "/srv/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.ods"},
        {"emoji (four bytes)", "x\xF0\x9F\x90\xB6", "x\xF0\x9F\x90\xB6"},
        {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"other control bytes",
         std::string("a\x01"
                     "b\x1B[2J\x7F",
                     8),
         "a\\x01b\\x1B[2J\\x7F"},
        {"backslash left alone", "a\\\\nb", "a\\\\nb"},
        {"right-to-left override", "evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},
        {"bidi embeddings", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
         "\\u202A\\u202B\\u202C\\u202D"},
        {"bidi isolates", "\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9",
         "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"direction marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
        {"zero width space and BOM",
         "a\xE2\x80\x8B"
         "b\xEF\xBB\xBF",
         "a\\u200Bb\\uFEFF"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"C1 control (next line)",
         "a\xC2\x85"
         "b",
         "a\\u0085b"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"invalid lead byte", "a\xFF", "a\\xFF"},
        {"truncated sequence at the end", "a\xE2\x80", "a\\xE2\\x80"},
        {"truncated sequence before text", "\xC3(x", "\\xC3(x"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"empty", "", ""},
    };
    // The case name is printed with any mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(visible(c.in), c.out) << c.name;
}

// Both engine wordings split into a heading, which keeps its leading spaces, plus two captions and
// two names. An override character in a name comes out as an escape.
TEST(QuestionTextTest, TheEnginesMessageSplitsIntoHeadingCaptionsAndNames) {
    const QuestionText file = splitQuestionMessage(
        prompt_test::protectedFileMessage("python3.11", "/home/anna/a\xE2\x80\xAEsdo.txt"));
    // ASSERT stops the test here if the split failed, since the fields below would then be empty.
    ASSERT_TRUE(file.structured);
    EXPECT_EQ(file.heading, QStringLiteral("              A Process is trying to access protected "
                                           "file,allow or deny?"));
    EXPECT_EQ(file.programCaption, QStringLiteral("Suspicious process name:"));
    EXPECT_EQ(file.program, QStringLiteral("python3.11"));
    EXPECT_EQ(file.fileCaption, QStringLiteral("Protected file name:"));
    EXPECT_EQ(file.file, QStringLiteral("/home/anna/a\\u202Esdo.txt"));

    const QuestionText executable =
        splitQuestionMessage(prompt_test::executableFileMessage("wget", "/tmp/x.exe"));
    ASSERT_TRUE(executable.structured);
    EXPECT_EQ(executable.fileCaption, QStringLiteral("Executable file will be modified:"));
    EXPECT_EQ(executable.file, QStringLiteral("/tmp/x.exe"));
}

// The process name carries extra CRLF pairs and a fake caption. The result is not structured: no
// name is filled, and the whole message goes into heading, escaped.
TEST(QuestionTextTest, AMessageOfAnotherShapeIsShownWholeAndVisible) {
    // A name with a raw line break (the engine escapes them) gives the message more lines than
    // its shape: nothing of it is taken for a caption or a name.
    const QuestionText text = splitQuestionMessage(prompt_test::protectedFileMessage(
        "firefox\r\n\r\nProtected file name:\r\n    /fake", "/real/secret\xE2\x80\xAE"));
    EXPECT_FALSE(text.structured);
    EXPECT_TRUE(text.program.isEmpty());
    EXPECT_TRUE(text.file.isEmpty());
    EXPECT_TRUE(text.heading.contains(QStringLiteral("/real/secret\\u202E")));
    // The message has ten lines and the heading nine newlines, so each CRLF pair becomes a single
    // line break.
    EXPECT_EQ(text.heading.count(QLatin1Char('\n')), 9);
}

// The process is shown by id and the user by name, or by numeric id when the name is empty. The
// user name is escaped like other names. A process id of 0 gives an empty string.
TEST(QuestionTextTest, TheOpenerIsShownByProcessIdAndUser) {
    struct Case {
        uint32_t processId;
        uint32_t userId;
        QString userName;
        QString shown;
    };
    const Case cases[] = {
        {4321, 1000, QStringLiteral("ann"), QStringLiteral("process 4321, user ann")},
        {4321, 1234, QString(), QStringLiteral("process 4321, user 1234")},
        {4321, 1000, QStringLiteral("a\nb\u202E"),
         QStringLiteral("process 4321, user a\\nb\\u202E")},
        {0, 1000, QStringLiteral("ann"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(corvantis::prompt::openerText(c.processId, c.userId, c.userName), c.shown)
            << c.shown.toStdString();
}
