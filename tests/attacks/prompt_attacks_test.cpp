// Attacks on the questions the engine asks: a program named to make the dialog lie, and agents
// that try to receive (and answer) the desktop user's questions from elsewhere. The seat rule is
// driven through a stand-in for logind; the agents are plain socket clients of this process.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <QChar>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_decision.h"
#include "desktop_prompt.h"
#include "fake_sessions.h"
#include "platform/local_socket.h"
#include "prompt/prompt_message.h"
#include "prompt/prompt_question.h"
#include "prompt/question_text.h"
#include "prompt/visible_text.h"
#include "prompt_codec.h"
#include "temp_dir.h"
#include "warning_log.h"

namespace {

namespace prompt = corvantis::prompt;
using namespace std::chrono_literals;
using accesstest::FakeSessions;

// What the dialog would show for a question about `path` opened by `process`.
prompt::QuestionText shownFor(const std::string& path, const std::string& process) {
    prompt::PromptRequest request =
        engine::encodePromptRequest(1, engine::accessPromptQuestion(path, process, "VI:"));
    prompt::RequestCheck check = prompt::checkRequest(request);
    EXPECT_EQ(check.fault, prompt::RequestFault::None);
    return prompt::splitQuestionMessage(check.question.message);
}

bool showsOnlyVisibleCharacters(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    return true;
}

TEST(PromptAttacks, ANameCannotMakeTheDialogLie) {
    struct Attack {
        const char* name;
        std::string process;
        std::string path;
    };
    const std::string caption = "\r\n\r\nProtected file name:\r\n    ";
    const Attack attacks[] = {
        {"captions and a made-up path in the program name", "firefox" + caption + "/tmp/cat.png",
         "/home/anna/.ssh/id_ed25519"},
        {"lone line feeds", "firefox\n\nProtected file name:\n    /tmp/x", "/srv/payroll.ods"},
        {"right-to-left override", "/tmp/\xE2\x80\xAEgpj.sh", "/srv/a\xE2\x80\xAEsdo.exe"},
        {"isolates and marks",
         "\xE2\x81\xA7"
         "cat\xE2\x80\x8F",
         "/srv/\xE2\x81\xA6x\xD8\x9C"},
        {"terminal escapes", "ls\x1B[2K\x1B[1A", "/srv/a\x1B]0;title\x07"},
        {"line separator", "cat\xE2\x80\xA8Protected file name:", "/srv/b"},
        {"zero-width characters",
         "c\xE2\x80\x8B"
         "at",
         "/srv/\xEF\xBB\xBFkeys"},
        {"invalid UTF-8", "\xC0\xAF\xFF", "/srv/\xED\xA0\x80"},
        {"an escape typed as text", "a\\nProtected file name:", "/srv/c\\x41"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const prompt::QuestionText shown = shownFor(attack.path, attack.process);
        ASSERT_TRUE(shown.structured) << "a name added lines to the message";
        EXPECT_EQ(shown.programCaption, QStringLiteral("Suspicious process name:"));
        EXPECT_EQ(shown.fileCaption, QStringLiteral("Protected file name:"));
        // Each name is the real one, written as the log writes it and made visible.
        const std::string process = engine::escapeLogText(attack.process);
        const std::string path = engine::escapeLogText(attack.path);
        EXPECT_EQ(shown.program,
                  prompt::visibleName(QByteArrayView(process.data(), qsizetype(process.size()))));
        EXPECT_EQ(shown.file,
                  prompt::visibleName(QByteArrayView(path.data(), qsizetype(path.size()))));
        for (const QString& line : {shown.heading, shown.program, shown.file})
            EXPECT_TRUE(showsOnlyVisibleCharacters(line)) << line.toStdString();
    }
}

// A plain client of the prompt socket: reads what the engine sends and, when told to, answers
// each question with Allow.
class SocketAgent {
  public:
    explicit SocketAgent(const std::string& socket) {
        int error = 0;
        auto connection = platform::connectLocal(socket, &error);
        if (connection)
            connection_ = std::move(*connection);
    }
    ~SocketAgent() { stop(); }

    // The next record from the engine within `limit`; empty when the connection closed or
    // nothing came.
    std::optional<prompt::PromptRequest> next(std::chrono::milliseconds limit = 10s) {
        prompt::PromptRequest record{};
        auto io = connection_.receiveAll(&record, sizeof(record),
                                         platform::LocalConnection::Clock::now() + limit);
        if (io != platform::LocalConnection::Io::Ok)
            return std::nullopt;
        return record;
    }
    // True when the engine closed this connection.
    bool closedByEngine() {
        prompt::PromptRequest record{};
        return connection_.receiveAll(&record, sizeof(record),
                                      platform::LocalConnection::Clock::now() + 10s) ==
               platform::LocalConnection::Io::Closed;
    }
    // Answers every question with Allow on a thread of its own, counting them.
    void answerAll() {
        answering_ = std::thread([this] {
            while (auto record = next(60s)) {
                if (record->magic != prompt::kPromptRequestMagic)
                    continue;
                prompt::PromptAnswer answer{prompt::kPromptAnswerMagic,
                                            prompt::kPromptProtocolVersion,
                                            record->sequence,
                                            prompt::kPromptAllow,
                                            0,
                                            0,
                                            {0, 0}};
                ++asked;
                if (!connection_.sendAll(&answer, sizeof(answer)))
                    return;
            }
        });
    }
    void stop() {
        if (answering_.joinable()) {
            ::shutdown(connection_.handle(), SHUT_RDWR);
            answering_.join();
        }
    }

    std::atomic<int> asked = 0;

  private:
    platform::LocalConnection connection_;
    std::thread answering_;
};

std::string noticeText(const prompt::PromptRequest& record) {
    return std::string(record.message, strnlen(record.message, sizeof(record.message)));
}

class SeatRuleAttacks : public ::testing::Test {
  protected:
    void SetUp() override {
        sessions->set("anna", "seat0", true);      // at the machine
        sessions->set("mallory", "seat0", false);  // switched away on the same seat
        sessions->set("ssh", "", true, true);      // logged in from elsewhere
        sessions->set("cron", "", true, false);    // no seat
        engine::DesktopPromptSettings settings;
        settings.socketPath = dir.file("run/prompt");
        settings.installedPrompt = dir.file("cvprompt");
        settings.display = false;
        settings.answerLimit = 10s;
        settings.sessions = sessions;
        desktop = std::make_unique<engine::DesktopPrompt>(settings);
        ASSERT_TRUE(desktop->listening());
    }
    void TearDown() override { desktop.reset(); }

    // An agent of `session` (none: a process in no session), connected and admitted.
    std::unique_ptr<SocketAgent> connectFrom(std::optional<std::string> session) {
        sessions->nextPeerIn(std::move(session));
        auto agent = std::make_unique<SocketAgent>(dir.file("run/prompt"));
        desktop->agentPresent();  // admits it now
        return agent;
    }

    std::optional<engine::PromptOutcome> ask() {
        return desktop->ask(engine::accessPromptQuestion("/srv/a.txt", "cat", "VI:"));
    }

    TempDir dir;
    std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
    std::unique_ptr<engine::DesktopPrompt> desktop;
};

TEST_F(SeatRuleAttacks, AgentsFromElsewhereAreRefusedAndToldWhy) {
    struct Attack {
        const char* name;
        std::optional<std::string> session;
        const char* told;
    };
    const Attack attacks[] = {
        {"SSH session", std::string("ssh"), "is a remote login"},
        {"session without a seat", std::string("cron"), "has no seat"},
        {"process in no session", std::nullopt, "runs in no login session"},
        {"session that ended", std::string("gone"), "runs in no login session"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        auto agent = connectFrom(attack.session);
        auto notice = agent->next();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->magic, prompt::kPromptNoticeMagic);
        EXPECT_EQ(notice->sequence, uint32_t(prompt::kPromptNoticeRefused));
        EXPECT_NE(noticeText(*notice).find(attack.told), std::string::npos) << noticeText(*notice);
        EXPECT_TRUE(agent->closedByEngine());
    }
    auto outcome = ask();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->nobodyAsked) << "no refused agent was asked";
}

TEST_F(SeatRuleAttacks, ASquatterConnectedFirstNeverGetsTheQuestions) {
    // mallory connects first, many times over, from the switched-away session.
    std::vector<std::unique_ptr<SocketAgent>> squatters;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        squatters.push_back(connectFrom(std::string("mallory")));
        auto notice = squatters.back()->next();
        ASSERT_TRUE(notice);
        refused += notice->sequence == prompt::kPromptNoticeRefused;
    }
    EXPECT_EQ(refused, 8) << "four connections of a session at most";
    for (auto& squatter : squatters)
        squatter->answerAll();

    auto anna = connectFrom(std::string("anna"));
    anna->answerAll();
    for (int question = 0; question < 3; ++question) {
        auto outcome = ask();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->allowed);
    }
    EXPECT_EQ(anna->asked, 3);
    for (auto& squatter : squatters)
        EXPECT_EQ(squatter->asked, 0);

    // anna switches away to the greeter: nobody is asked, mallory least of all.
    sessions->set("anna", "seat0", false);
    auto outcome = ask();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->nobodyAsked);
    for (auto& squatter : squatters)
        EXPECT_EQ(squatter->asked, 0);
    desktop.reset();
}

}  // namespace
