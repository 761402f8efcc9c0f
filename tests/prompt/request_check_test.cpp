// The checks a request from the socket passes before anything of it is shown.
#include <gtest/gtest.h>

#include <cstring>

#include "prompt/prompt_question.h"
#include "prompt_requests.h"

using namespace corvantis::prompt;
using prompt_test::makeRequest;

// A well-formed request passes with fault None. Its sequence, message bytes and three flags reach
// the question unchanged.
TEST(RequestCheckTest, ValidRequestBecomesQuestion) {
    PromptRequest request = makeRequest(42, "first\r\nsecond", true, true, false);
    // Set to a nonzero value to show that no check looks at this field.
    request.reserved = 7;  // ignored
    RequestCheck check = checkRequest(request);
    ASSERT_EQ(check.fault, RequestFault::None);
    EXPECT_EQ(check.question.sequence, 42u);
    EXPECT_EQ(check.question.message, QByteArray("first\r\nsecond"));
    EXPECT_TRUE(check.question.hideRemember);
    EXPECT_TRUE(check.question.untilRestart);
    EXPECT_FALSE(check.question.remember);
}

// Each case spoils a valid request in one way. The last case spoils two fields, which shows the
// magic is checked before the flags.
TEST(RequestCheckTest, FaultsAreFoundInOrder) {
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, which lets the cases sit
        // in a const array.
        void (*spoil)(PromptRequest&);
        RequestFault fault;
    };
    const Case cases[] = {
        {"magic", [](PromptRequest& r) { r.magic = kPromptAnswerMagic; }, RequestFault::WrongMagic},
        {"version", [](PromptRequest& r) { r.version = 1; }, RequestFault::WrongVersion},
        {"unterminated", [](PromptRequest& r) { std::memset(r.message, 'x', sizeof(r.message)); },
         RequestFault::Unterminated},
        {"hide flag", [](PromptRequest& r) { r.hideRemember = 2; }, RequestFault::BadBoxState},
        {"until flag", [](PromptRequest& r) { r.untilRestart = 0xFF; }, RequestFault::BadBoxState},
        {"remember flag", [](PromptRequest& r) { r.remember = 3; }, RequestFault::BadBoxState},
        {"magic before flags",
         [](PromptRequest& r) {
             // Both the magic and a flag are wrong, and WrongMagic is reported. The checks stop at
             // the first fault in a fixed order.
             r.magic = 0;
             r.remember = 9;
         },
         RequestFault::WrongMagic},
    };
    for (const Case& c : cases) {
        PromptRequest request = makeRequest(1, "message");
        c.spoil(request);
        RequestCheck check = checkRequest(request);
        EXPECT_EQ(check.fault, c.fault) << c.name;
        // A rejected request leaves the question's message empty, so nothing of it can be shown.
        EXPECT_TRUE(check.question.message.isEmpty()) << c.name;
    }
}

// Who asks: the process and the user come through as sent; a user name is read up to its NUL
// or, without one, to the end of its field, and never past it.
TEST(RequestCheckTest, TheProcessAndTheUserComeThrough) {
    PromptRequest request = makeRequest(1, "message");
    request.processId = 4321;
    request.userId = 1000;
    // Four bytes: the three letters and their NUL.
    std::memcpy(request.userName, "ann", 4);
    RequestCheck check = checkRequest(request);
    ASSERT_EQ(check.fault, RequestFault::None);
    EXPECT_EQ(check.question.processId, 4321u);
    EXPECT_EQ(check.question.userId, 1000u);
    EXPECT_EQ(check.question.userName, QStringLiteral("ann"));

    // The whole field is filled with no NUL. The name must be exactly kPromptUserNameSize
    // characters: the read stops at the field's end.
    std::memset(request.userName, 'z', sizeof(request.userName));
    check = checkRequest(request);
    ASSERT_EQ(check.fault, RequestFault::None);
    EXPECT_EQ(check.question.userName, QString(kPromptUserNameSize, QLatin1Char('z')));
}

TEST(RequestCheckTest, MessageFillingTheFieldUpToItsLastByteIsAccepted) {
    PromptRequest request = makeRequest(1, "");
    // Every byte but the last is filled, and makeRequest left the last one zero. That is the
    // longest terminated message, kPromptMessageSize - 1 bytes.
    std::memset(request.message, 'y', sizeof(request.message) - 1);
    RequestCheck check = checkRequest(request);
    ASSERT_EQ(check.fault, RequestFault::None);
    EXPECT_EQ(check.question.message.size(), static_cast<qsizetype>(kPromptMessageSize - 1));
}

TEST(RequestCheckTest, TheMessageKeepsItsBytesAsTheyCame) {
    // Invalid UTF-8 is kept, to be shown as escapes rather than as replacement characters.
    PromptRequest request = makeRequest(1, "file \xC3\x28 \xFF end");
    RequestCheck check = checkRequest(request);
    ASSERT_EQ(check.fault, RequestFault::None);
    // Compared as a QByteArray: the question holds the bytes as received, with nothing decoded or
    // replaced.
    EXPECT_EQ(check.question.message, QByteArray("file \xC3\x28 \xFF end"));
}
