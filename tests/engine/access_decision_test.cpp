// AskAccessDecision: the message text to the byte, which questions offer the remember box, the
// box states the dialog opens with, and every way the dialog can close mapped to its decision.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access_decision.h"

namespace {

using engine::PromptOutcome;
using engine::PromptQuestion;

TEST(AccessMessage, ProtectedFileWording) {
    EXPECT_EQ(engine::composeAccessMessage("/srv/data/a.txt", "EDIT", false),
              "              A Process is trying to access protected file,allow or deny?\r\n"
              "\r\n"
              "Suspicious process name:\r\n"
              "    EDIT\r\n"
              "\r\n"
              "Protected file name:\r\n"
              "    /srv/data/a.txt");
}

TEST(AccessMessage, ExecutableFileWording) {
    EXPECT_EQ(engine::composeAccessMessage("/opt/x.exe", "CC1", true),
              "            An executable file will be created or modified,allow or deny?\r\n"
              "\r\n"
              "Suspicious process name:\r\n"
              "    CC1\r\n"
              "\r\n"
              "Executable file will be modified:\r\n"
              "    /opt/x.exe");
}

// Escaping doubles the backslash and writes tab, CR, LF and byte 0x01 as \t, \r, \n and \x01, so a
// name with an embedded CRLF stays on its own indented line and cannot start a fake label line.
TEST(AccessMessage, NamesAreEscapedOntoTheirOwnLine) {
    EXPECT_EQ(engine::composeAccessMessage("/srv/a\\b\tc", "ed\r\nProtected file name:\x01", false),
              "              A Process is trying to access protected file,allow or deny?\r\n"
              "\r\n"
              "Suspicious process name:\r\n"
              "    ed\\r\\nProtected file name:\\x01\r\n"
              "\r\n"
              "Protected file name:\r\n"
              "    /srv/a\\\\b\\tc");
}

TEST(AccessMessage, OnlyBlankPermittedStringsMakeAnExecutableFileQuestion) {
    struct Case {
        std::string permitted;
        bool executable;
    };
    // Empty or whitespace-only permitted strings (spaces, tab, CR, LF) count as executable-file
    // questions; any non-space character, even a lone ":", makes it a protected-file question.
    for (const Case& c : std::vector<Case>{{"", true},
                                           {"   ", true},
                                           {" \t\r\n", true},
                                           {"EXPLORER.EXE:", false},
                                           {"  A:  ", false},
                                           {":", false}}) {
        EXPECT_EQ(engine::isExecutableFileQuestion(c.permitted), c.executable)
            << "'" << c.permitted << "'";
        PromptQuestion question = engine::accessPromptQuestion("/f", "P", c.permitted);
        // Executable-file questions hide the remember box; protected-file questions offer it.
        EXPECT_EQ(question.hideRemember, c.executable);
        EXPECT_EQ(question.message.find("An executable file") != std::string::npos, c.executable);
        // In every case the dialog opens with until-restart checked and remember unchecked.
        EXPECT_TRUE(question.untilRestart) << "Apply until system restart opens selected";
        EXPECT_FALSE(question.remember);
    }
}

TEST(AccessDecisionMapping, EveryWayTheDialogCloses) {
    struct Case {
        std::optional<PromptOutcome> outcome;
        bool rememberOffered;
        AccessDecision expected;
    };
    // The cases read the three fields as allow, until restart and remember; on allow, remember
    // outranks until restart, while on deny remember is ignored and only until restart picks
    // between the two deny results.
    const std::vector<Case> cases = {
        {PromptOutcome{true, true, false}, true, AllowUntilRestart},
        {PromptOutcome{true, false, false}, true, AllowOnce},
        {PromptOutcome{true, false, true}, true, AllowAlways},
        {PromptOutcome{true, true, true}, true, AllowAlways},
        {PromptOutcome{false, true, false}, true, DenyUntilRestart},
        {PromptOutcome{false, false, false}, true, DenyOnce},
        {PromptOutcome{false, true, true}, true, DenyUntilRestart},
        {PromptOutcome{false, false, true}, true, DenyOnce},
        // The remember box was hidden: whatever a prompt reports for it does not count.
        {PromptOutcome{true, false, true}, false, AllowOnce},
        {PromptOutcome{true, true, true}, false, AllowUntilRestart},
        // No dialog: refused with the box as it opened.
        {std::nullopt, true, DenyUntilRestart},
        {std::nullopt, false, DenyUntilRestart},
    };
    // The index goes into the failure message so a failing row can be found in the table.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(engine::decisionFor(cases[i].outcome, cases[i].rememberOffered),
                  cases[i].expected)
            << "case " << i;
}

// Records every question it is given and returns the preset outcome; an empty outcome stands for a
// dialog that never produced an answer.
class ScriptedPrompt : public engine::AccessPrompt {
  public:
    std::optional<PromptOutcome> ask(const PromptQuestion& question) override {
        asked.push_back(question);
        return outcome;
    }
    std::optional<PromptOutcome> outcome;
    std::vector<PromptQuestion> asked;
};

TEST(AskAccessDecision, AsksOnceAndMapsTheAnswer) {
    ScriptedPrompt prompt;
    prompt.outcome = PromptOutcome{true, false, true};
    // "A:" offers the remember box, so the checked remember field counts and gives AllowAlways.
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "A:"), AllowAlways);
    // Blank "  " hides the box, so the same outcome drops remember, and with until restart false
    // it gives AllowOnce.
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "  "), AllowOnce);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_FALSE(prompt.asked[0].hideRemember);
    EXPECT_TRUE(prompt.asked[1].hideRemember);
    // With no outcome the prompt returns nullopt, which must map to DenyUntilRestart, the choice
    // the dialog opens with.
    prompt.outcome.reset();
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "A:"), DenyUntilRestart);
}

}  // namespace
