// The records exchanged with the warning dialog program. An answer comes from another process,
// so the parser is fed random bytes, random lengths and valid records with one field spoiled:
// only an exact answer to the request's sequence number may count.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "prompt_codec.h"

namespace {

namespace prompt = corvantis::prompt;

// Builds a record the parser accepts for `sequence`: answer magic, the current protocol version,
// Allow, untilRestart 1 and remember 0. The {} initialisation zeroes every field not set here.
prompt::PromptAnswer validAnswer(uint32_t sequence) {
    prompt::PromptAnswer answer{};
    answer.magic = prompt::kPromptAnswerMagic;
    answer.version = prompt::kPromptProtocolVersion;
    answer.sequence = sequence;
    answer.result = prompt::kPromptAllow;
    answer.untilRestart = 1;
    answer.remember = 0;
    return answer;
}

// Each of the three fields maps to its own outcome flag, checked in both states.
TEST(PromptAnswer, ValidAnswersCarryTheirBoxes) {
    prompt::PromptAnswer answer = validAnswer(7);
    auto outcome = engine::parsePromptAnswer(&answer, sizeof(answer), 7);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->allowed);
    EXPECT_TRUE(outcome->untilRestart);
    EXPECT_FALSE(outcome->remember);
    answer.result = prompt::kPromptDeny;
    answer.untilRestart = 0;
    answer.remember = 1;
    outcome = engine::parsePromptAnswer(&answer, sizeof(answer), 7);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->allowed);
    EXPECT_FALSE(outcome->untilRestart);
    EXPECT_TRUE(outcome->remember);
}

// Each spoil changes one field of an otherwise valid answer: the request magic in place of the
// answer magic, another version, a sequence that is off by one, results other than Allow and Deny,
// and flags above 1.
TEST(PromptAnswer, EachSpoiledFieldIsRefused) {
    struct Spoil {
        const char* what;
        void (*apply)(prompt::PromptAnswer&);
    };
    const std::vector<Spoil> spoils = {
        {"magic", [](prompt::PromptAnswer& a) { a.magic = prompt::kPromptRequestMagic; }},
        {"version", [](prompt::PromptAnswer& a) { a.version = 1; }},
        {"sequence", [](prompt::PromptAnswer& a) { a.sequence = 8; }},
        {"result 0", [](prompt::PromptAnswer& a) { a.result = 0; }},
        {"result 3", [](prompt::PromptAnswer& a) { a.result = 3; }},
        {"until-restart 2", [](prompt::PromptAnswer& a) { a.untilRestart = 2; }},
        {"remember 255", [](prompt::PromptAnswer& a) { a.remember = 255; }},
    };
    for (const Spoil& spoil : spoils) {
        prompt::PromptAnswer answer = validAnswer(7);
        spoil.apply(answer);
        EXPECT_FALSE(engine::parsePromptAnswer(&answer, sizeof(answer), 7)) << spoil.what;
    }
    prompt::PromptAnswer answer = validAnswer(7);
    // A null buffer and a length one byte short are refused even though the record itself is
    // valid.
    EXPECT_FALSE(engine::parsePromptAnswer(nullptr, sizeof(answer), 7));
    EXPECT_FALSE(engine::parsePromptAnswer(&answer, sizeof(answer) - 1, 7));
}

// The fixed seed makes every run the same. Whenever the parser accepts, the test re-reads the
// bytes and checks each field against the rules above, so accepting anything other than an exact
// valid record fails.
TEST(PromptAnswer, RandomBytesAndLengthsNeverPassUnlessExact) {
    std::mt19937 random(12);
    std::vector<uint8_t> bytes(64);
    for (int round = 0; round < 20000; ++round) {
        size_t size = random() % bytes.size();
        // Sequences are drawn from 0 to 3, so spoiled records often still carry the expected
        // sequence and the other checks get exercised.
        uint32_t sequence = random() % 4;
        if (round % 2) {
            // A valid record with a few random bytes changed, at a random length.
            prompt::PromptAnswer answer = validAnswer(sequence);
            std::memcpy(bytes.data(), &answer, sizeof(answer));
            // random() % 3 gives 0, 1 or 2 overwritten bytes inside the record; an overwrite may
            // write the same value back and leave the record valid.
            for (int flips = random() % 3; flips > 0; --flips)
                bytes[random() % sizeof(answer)] = static_cast<uint8_t>(random());
            // Half of these rounds use the exact record length, so that many of them reach the
            // field checks.
            if (random() % 2)
                size = sizeof(answer);
        } else {
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
        }
        auto outcome = engine::parsePromptAnswer(bytes.data(), size, sequence);
        if (!outcome)
            continue;
        prompt::PromptAnswer seen;
        // Acceptance needs the exact record length, not just enough bytes.
        ASSERT_EQ(size, sizeof(seen));
        std::memcpy(&seen, bytes.data(), sizeof(seen));
        EXPECT_EQ(seen.magic, prompt::kPromptAnswerMagic);
        EXPECT_EQ(seen.version, prompt::kPromptProtocolVersion);
        EXPECT_EQ(seen.sequence, sequence);
        EXPECT_TRUE(seen.result == prompt::kPromptAllow || seen.result == prompt::kPromptDeny);
        EXPECT_LE(seen.untilRestart, 1);
        EXPECT_LE(seen.remember, 1);
        EXPECT_EQ(outcome->allowed, seen.result == prompt::kPromptAllow);
    }
}

// Messages run up to twice the field size and use bytes 1 to 255, so no NUL appears and strnlen
// measures exactly the copied text. kept = min(length, size - 1): with an N-byte field, a message
// of 2N - 1 bytes keeps N - 1 bytes plus the terminator.
TEST(PromptRequest, MessageAlwaysEndsWithinItsField) {
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        engine::PromptQuestion question;
        size_t length = random() % (2 * prompt::kPromptMessageSize);
        for (size_t i = 0; i < length; ++i)
            question.message += static_cast<char>(1 + random() % 255);
        question.hideRemember = random() % 2;
        question.untilRestart = random() % 2;
        question.remember = random() % 2;
        uint32_t sequence = static_cast<uint32_t>(random());
        prompt::PromptRequest request = engine::encodePromptRequest(sequence, question);
        EXPECT_EQ(request.magic, prompt::kPromptRequestMagic);
        EXPECT_EQ(request.version, prompt::kPromptProtocolVersion);
        EXPECT_EQ(request.sequence, sequence);
        EXPECT_EQ(request.hideRemember, question.hideRemember ? 1 : 0);
        EXPECT_EQ(request.untilRestart, question.untilRestart ? 1 : 0);
        EXPECT_EQ(request.remember, question.remember ? 1 : 0);
        // The reserved field must be zero whatever the question holds.
        EXPECT_EQ(request.reserved, 0);
        size_t kept = std::min(length, prompt::kPromptMessageSize - 1);
        ASSERT_EQ(::strnlen(request.message, sizeof(request.message)), kept);
        EXPECT_EQ(std::string(request.message, kept), question.message.substr(0, kept));
    }
}

// Who asks travels beside the message; a user name too long for its field is cut and still
// ends within it.
TEST(PromptRequest, CarriesTheProcessAndTheUser) {
    struct Case {
        std::string name;
        std::string sent;
    };
    const std::string longName(100, 'u');
    // The empty name must give an empty field; the long name is cut to the field size minus one.
    const Case cases[] = {
        {"ann", "ann"},
        {"", ""},
        {longName, longName.substr(0, prompt::kPromptUserNameSize - 1)},
    };
    for (const Case& c : cases) {
        engine::PromptQuestion question;
        question.processId = 4321;
        question.userId = 1000;
        question.userName = c.name;
        prompt::PromptRequest request = engine::encodePromptRequest(1, question);
        EXPECT_EQ(request.processId, 4321u);
        EXPECT_EQ(request.userId, 1000u);
        // A length below the field size proves a terminator lies inside the field, so the
        // std::string read that follows stays within it.
        ASSERT_LT(::strnlen(request.userName, sizeof(request.userName)), sizeof(request.userName));
        EXPECT_EQ(std::string(request.userName), c.sent);
    }
}

}  // namespace
