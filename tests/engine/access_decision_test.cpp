// AskAccessDecision: the message text to the byte, which questions offer the remember box, the
// box states the dialog opens with, and every way the dialog can close mapped to its decision.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access_decision.h"
#include "escaped_text.h"
#include "prompt/prompt_message.h"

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

// A name with line breaks and the dialog's own captions stays one line of the message: the lines
// are exactly the wording's, whatever the names hold.
TEST(AccessMessage, NamesAreOneLineEach) {
    const std::string process = "firefox\r\n\r\nProtected file name:\r\n    /home/u/harmless.txt\n";
    const std::string path = "/srv/a\tb\\c\x1b[8m\x7f";
    EXPECT_EQ(engine::composeAccessMessage(path, process, false),
              "              A Process is trying to access protected file,allow or deny?\r\n"
              "\r\n"
              "Suspicious process name:\r\n"
              "    firefox\\r\\n\\r\\nProtected file name:\\r\\n    /home/u/harmless.txt\\n\r\n"
              "\r\n"
              "Protected file name:\r\n"
              "    /srv/a\\tb\\\\c\\x1B[8m\\x7F");
}

// Escaped names can be four times their length; the message still fits the dialog's record, and
// the path is always there whole: the process name is cut, between whole escapes and characters.
TEST(AccessMessage, TheWholePathFitsWhateverTheProcessName) {
    const std::string path = "/" + std::string(254, '\n');  // the longest a question carries
    const std::string escapedPath = engine::escapeLogText(path);
    std::string euros;
    for (int i = 0; i < 330; ++i)
        euros += "\xe2\x82\xac";
    const std::string processes[] = {std::string(999, '\x01'),
                                     std::string(999, 'p'),
                                     std::string(600, '\\'),
                                     std::string(999, '\\'),
                                     "p" + euros,
                                     "pp" + euros,
                                     "ppp" + euros};
    for (const std::string& process : processes) {
        for (bool executable : {false, true}) {
            const std::string message = engine::composeAccessMessage(path, process, executable);
            EXPECT_LT(message.size(), corvantis::prompt::kPromptMessageSize);
            ASSERT_GT(message.size(), escapedPath.size());
            EXPECT_EQ(message.substr(message.size() - escapedPath.size()), escapedPath);
            const size_t begin = message.find("name:\r\n    ") + 11;
            const std::string shown = message.substr(begin, message.find('\r', begin) - begin);
            if (shown == engine::escapeLogText(process))
                continue;  // it fits whole
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            const std::string kept = shown.substr(0, shown.size() - 3);
            bool wholeUnits = false;
            for (size_t length = 0; length <= process.size() && !wholeUnits; ++length)
                wholeUnits = engine::escapeLogText(process.substr(0, length)) == kept;
            EXPECT_TRUE(wholeUnits) << "the escaped name of a prefix: no escape split";
            EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xE2) << "no character split";
            EXPECT_NE(static_cast<unsigned char>(kept.back()), 0x82) << "no character split";
        }
    }
}

TEST(AccessMessage, OnlyBlankPermittedStringsMakeAnExecutableFileQuestion) {
    struct Case {
        std::string permitted;
        bool executable;
    };
    for (const Case& c : std::vector<Case>{{"", true},
                                           {"   ", true},
                                           {" \t\r\n", true},
                                           {"EXPLORER.EXE:", false},
                                           {"  A:  ", false},
                                           {":", false}}) {
        EXPECT_EQ(engine::isExecutableFileQuestion(c.permitted), c.executable)
            << "'" << c.permitted << "'";
        PromptQuestion question = engine::accessPromptQuestion("/f", "P", c.permitted);
        EXPECT_EQ(question.hideRemember, c.executable);
        EXPECT_EQ(question.message.find("An executable file") != std::string::npos, c.executable);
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
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(engine::decisionFor(cases[i].outcome, cases[i].rememberOffered),
                  cases[i].expected)
            << "case " << i;
}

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
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "A:"), AllowAlways);
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "  "), AllowOnce);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_FALSE(prompt.asked[0].hideRemember);
    EXPECT_TRUE(prompt.asked[1].hideRemember);
    prompt.outcome.reset();
    EXPECT_EQ(engine::askAccessDecision(prompt, "/f", "P", "A:"), DenyUntilRestart);
}

}  // namespace
