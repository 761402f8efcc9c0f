// The warning dialog reached as another process: a dialog program the engine starts itself, and
// prompt agents connecting to the prompt socket. fake_prompt plays the dialog program as the
// environment scripts it; copied into the test's program directory as "cvprompt" (root-owned,
// since the tests that need it run as root) it is the installed prompt, under any other name an
// impostor.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "access_decision.h"
#include "access_test_support.h"
#include "desktop_prompt.h"
#include "engine_api.h"
#include "fake_driver.h"
#include "fake_sessions.h"
#include "prompt/prompt_message.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace prompt = corvantis::prompt;
using namespace accesstest;
using namespace std::chrono_literals;
using engine::DesktopPrompt;
using engine::DesktopPromptSettings;

// A prompt agent started with popen; its standard output tells when it connected and when the
// engine closed its connection.
class Agent {
  public:
    // "exec" makes the shell replace itself with the agent, so pclose waits for the agent itself.
    // The agent inherits the environment as it stands at this moment.
    explicit Agent(const std::string& program) {
        out_ = ::popen(("exec '" + program + "' --agent").c_str(), "r");
    }
    // pclose blocks until the agent has exited.
    ~Agent() {
        if (out_)
            ::pclose(out_);
    }
    // The next line the agent prints ("connected", "closed"), empty at its end.
    std::string line() {
        char buffer[256];
        if (!out_ || !std::fgets(buffer, sizeof(buffer), out_))
            return "";
        std::string text(buffer);
        // The newline is stripped so that lines compare to plain words. Once the agent's output
        // ends, or after finish(), the result is empty.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // Waits for the agent's end.
    void finish() {
        // The stream is set to null so the destructor does not close it a second time.
        if (out_)
            ::pclose(out_);
        out_ = nullptr;
    }

  private:
    FILE* out_ = nullptr;
};

class DesktopPromptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Environment variables outlive each test inside one process, so every script variable is
        // cleared first. The record file and socket point into this test's own folder, and agents
        // started by popen inherit both.
        for (const char* name : {"FAKE_PROMPT_ACTION", "FAKE_PROMPT_UNTIL", "FAKE_PROMPT_REMEMBER",
                                 "FAKE_PROMPT_RECORD", "FAKE_PROMPT_PID"})
            ::unsetenv(name);
        ::setenv("FAKE_PROMPT_RECORD", record.c_str(), 1);
        ::setenv("CORVANTIS_PROMPT_SOCKET", socket.c_str(), 1);
    }

    // With display set, an engine that has no agent starts the dialog program itself.
    // installedPrompt names the place where the root-owned copy would sit.
    DesktopPromptSettings settings() const {
        DesktopPromptSettings s;
        s.socketPath = socket;
        s.installedPrompt = dir.file("cvprompt");
        s.promptProgram = FAKE_PROMPT_PATH;
        s.display = true;
        return s;
    }

    // A root-owned copy of the fake prompt in the program directory, under `name`.
    std::string install(const std::string& name, fs::perms mode = fs::perms(0755)) {
        std::string path = dir.file(name);
        // The copy belongs to the user running the tests. It is owned by root only when the tests
        // run as root, which is why those tests skip otherwise.
        fs::copy_file(FAKE_PROMPT_PATH, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, mode);
        return path;
    }

    // The requests the prompts received, in order.
    std::vector<prompt::PromptRequest> received() const {
        // The record holds whole PromptRequest structures back to back. Integer division drops any
        // partial one at the end: 2.5 structures' worth of bytes gives 2.
        std::string bytes = readWholeFile(record);
        std::vector<prompt::PromptRequest> requests(bytes.size() / sizeof(prompt::PromptRequest));
        if (!requests.empty())
            std::memcpy(requests.data(), bytes.data(),
                        requests.size() * sizeof(prompt::PromptRequest));
        return requests;
    }

    static bool needsRoot() { return ::geteuid() != 0; }

    // dir is declared first because socket and record are built from it, and members are built in
    // declaration order.
    TempDir dir;
    std::string socket = dir.file("run/prompt");
    std::string record = dir.file("requests");
    engine::PromptQuestion fileQuestion = engine::accessPromptQuestion("/srv/a.txt", "EDIT", "VI:");
};

TEST_F(DesktopPromptTest, AStartedDialogGetsTheQuestionAndAnswersAsItClosed) {
    struct Case {
        const char* action;
        const char* until;
        const char* remember;
        engine::PromptOutcome expected;
    };
    // With no FAKE_PROMPT_UNTIL set, the outcome is until restart; with no FAKE_PROMPT_REMEMBER
    // set, it does not remember. Example: "deny" with until unset and remember "1" gives {false,
    // true, true}.
    const std::vector<Case> cases = {
        {"allow", nullptr, nullptr, {true, true, false}},
        {"allow", "0", "1", {true, false, true}},
        {"deny", "0", "0", {false, false, false}},
        {"deny", nullptr, "1", {false, true, true}},
    };
    DesktopPrompt desktop(settings());
    for (const Case& c : cases) {
        ::setenv("FAKE_PROMPT_ACTION", c.action, 1);
        c.until ? ::setenv("FAKE_PROMPT_UNTIL", c.until, 1) : ::unsetenv("FAKE_PROMPT_UNTIL");
        c.remember ? ::setenv("FAKE_PROMPT_REMEMBER", c.remember, 1)
                   : ::unsetenv("FAKE_PROMPT_REMEMBER");
        auto outcome = desktop.ask(fileQuestion);
        ASSERT_TRUE(outcome) << c.action;
        EXPECT_EQ(outcome->allowed, c.expected.allowed);
        EXPECT_EQ(outcome->untilRestart, c.expected.untilRestart);
        EXPECT_EQ(outcome->remember, c.expected.remember);
    }
    auto requests = received();
    ASSERT_EQ(requests.size(), cases.size());
    // The first request carries the question's message with the defaults the dialog opens with:
    // remember shown, until restart on, remember off. Each request gets its own sequence number.
    EXPECT_EQ(std::string(requests[0].message), fileQuestion.message);
    EXPECT_EQ(requests[0].hideRemember, 0);
    EXPECT_EQ(requests[0].untilRestart, 1);
    EXPECT_EQ(requests[0].remember, 0);
    EXPECT_NE(requests[0].sequence, requests[1].sequence);
}

TEST_F(DesktopPromptTest, ADialogThatFailsGivesNoAnswer) {
    std::string pidFile = dir.file("pid");
    ::setenv("FAKE_PROMPT_PID", pidFile.c_str(), 1);
    DesktopPromptSettings s = settings();
    // The 200ms limit bounds how long the "hang" action is waited for.
    s.answerLimit = 200ms;  // for the one that hangs
    DesktopPrompt desktop(s);
    for (const char* action : {"crash", "exit", "garbage", "hang"}) {
        ::setenv("FAKE_PROMPT_ACTION", action, 1);
        // The old pid file is removed so that a stale number from the previous action cannot pass
        // the check.
        std::filesystem::remove(pidFile);
        EXPECT_FALSE(desktop.ask(fileQuestion)) << action;
        int pid = std::atoi(readWholeFile(pidFile).c_str());
        ASSERT_GT(pid, 0) << action;
        // kill with signal 0 still succeeds for a zombie, so -1 shows the dialog was both ended
        // and reaped.
        EXPECT_EQ(::kill(pid, 0), -1) << action << ": the dialog is gone and reaped";
    }
    // Each failing dialog still received its request before it failed.
    EXPECT_EQ(received().size(), 4u);
}

TEST_F(DesktopPromptTest, ADialogThatCannotStartGivesNoAnswer) {
    // A copy with mode 0644 exists but cannot be run, and a missing file cannot be run either; in
    // both cases ask gives no outcome at all.
    std::string notExecutable = install("cvprompt-plain", fs::perms(0644));
    for (const std::string& program : {dir.file("missing"), notExecutable}) {
        DesktopPromptSettings s = settings();
        s.promptProgram = program;
        DesktopPrompt desktop(s);
        EXPECT_FALSE(desktop.ask(fileQuestion)) << program;
    }
}

TEST_F(DesktopPromptTest, WithoutAgentOrDisplayTheQuestionIsDeniedThisOnce) {
    DesktopPromptSettings s = settings();
    s.display = false;
    DesktopPrompt desktop(s);
    EXPECT_TRUE(desktop.listening());
    auto outcome = desktop.ask(fileQuestion);
    ASSERT_TRUE(outcome) << "nobody to ask is not a dialog that failed";
    EXPECT_TRUE(outcome->nobodyAsked);
    // Denied once, not until restart. No request was recorded, so no dialog was started.
    EXPECT_EQ(engine::decisionFor(outcome, true), DenyOnce) << "the next attempt asks again";
    EXPECT_TRUE(received().empty());
}

TEST_F(DesktopPromptTest, TheInstalledPromptAnswersAsAnAgent) {
    if (needsRoot())
        GTEST_SKIP() << "the installed prompt must be owned by root";
    std::string program = install("cvprompt");
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    ::setenv("FAKE_PROMPT_UNTIL", "0", 1);
    // The agent is started before the prompt exists, and its "connected" line is read only after
    // the prompt is built.
    Agent agent(program);
    DesktopPromptSettings s = settings();
    s.display = false;
    auto desktop = std::make_unique<DesktopPrompt>(s);
    ASSERT_EQ(agent.line(), "connected");
    for (int i = 0; i < 2; ++i) {
        auto outcome = desktop->ask(fileQuestion);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->allowed);
        EXPECT_FALSE(outcome->untilRestart);
    }
    // Both questions went to the one agent, and no dialog was started.
    EXPECT_EQ(received().size(), 2u) << "one agent, asked twice over its connection";
    desktop.reset();
    EXPECT_EQ(agent.line(), "closed");
}

TEST_F(DesktopPromptTest, OnlyOneAgentAtATimeAndNoImpostor) {
    if (needsRoot())
        GTEST_SKIP() << "the installed prompt must be owned by root";
    std::string program = install("cvprompt");
    std::string impostor = install("cvprompt-copy");
    DesktopPromptSettings s = settings();
    s.display = false;
    auto desktop = std::make_unique<DesktopPrompt>(s);

    // Another program, even a byte-for-byte copy, is refused before it sees a question.
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    // The impostor gets "allow", so an answer from it would show up as allowed.
    Agent pretender(impostor);
    ASSERT_EQ(pretender.line(), "connected");
    // The refusal names the installed prompt's path, not the program that connected.
    EXPECT_EQ(pretender.line(), "notice 1: it does not run " + dir.file("cvprompt"));
    EXPECT_EQ(pretender.line(), "closed");
    auto nobody = desktop->ask(fileQuestion);
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->nobodyAsked);
    EXPECT_TRUE(received().empty());

    Agent first(program);
    ASSERT_EQ(first.line(), "connected");
    ::setenv("FAKE_PROMPT_ACTION", "deny", 1);
    Agent second(program);
    ASSERT_EQ(second.line(), "connected");
    EXPECT_EQ(second.line(), "notice 1: another prompt agent takes the questions");
    EXPECT_EQ(second.line(), "closed") << "the second was refused";
    auto outcome = desktop->ask(fileQuestion);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->allowed) << "the first agent answered";
    desktop.reset();
    EXPECT_EQ(first.line(), "closed");
}

TEST_F(DesktopPromptTest, AnInstalledPromptThatOthersMayWriteIsNoAgent) {
    if (needsRoot())
        GTEST_SKIP() << "the installed prompt must be owned by root";
    // Mode 0775 lets the group write the file. The notice names the program, which here is the
    // installed path itself.
    std::string program = install("cvprompt", fs::perms(0775));
    DesktopPromptSettings s = settings();
    s.display = false;
    auto desktop = std::make_unique<DesktopPrompt>(s);
    Agent agent(program);
    ASSERT_EQ(agent.line(), "connected");
    EXPECT_EQ(agent.line(), "notice 1: it does not run " + program);
    EXPECT_EQ(agent.line(), "closed");
    EXPECT_TRUE(desktop->ask(fileQuestion)->nobodyAsked);
}

TEST_F(DesktopPromptTest, AnAgentThatLeftIsReplacedByAStartedDialog) {
    if (needsRoot())
        GTEST_SKIP() << "the installed prompt must be owned by root";
    std::string program = install("cvprompt");
    std::string pidFile = dir.file("agent-pid");
    ::setenv("FAKE_PROMPT_PID", pidFile.c_str(), 1);
    ::setenv("FAKE_PROMPT_ACTION", "deny", 1);
    // The agent starts with "deny" and writes its pid, so the test can kill it.
    Agent agent(program);
    auto desktop = std::make_unique<DesktopPrompt>(settings());
    ASSERT_EQ(agent.line(), "connected");
    ::unsetenv("FAKE_PROMPT_PID");
    ASSERT_EQ(::kill(std::atoi(readWholeFile(pidFile).c_str()), SIGKILL), 0);
    // finish() reaps the killed agent. settings() keeps display on, so the next question starts a
    // dialog, which now inherits "allow".
    agent.finish();
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    auto outcome = desktop->ask(fileQuestion);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->allowed) << "answered by the dialog started in its place";
}

// With logind, the seat rule: an SSH session's agent is refused and told why, a switched-away
// session's agent stands by, the active session's agent is asked, and a switch moves the
// questions. No root needed: nothing checks the program here.
TEST_F(DesktopPromptTest, WithLogindTheActiveSessionOfTheSeatIsAsked) {
    auto sessions = std::make_shared<FakeSessions>();
    sessions->set("9", "", true, true);
    sessions->set("anna", "seat0", true);
    sessions->set("ben", "seat0", false);
    DesktopPromptSettings s = settings();
    s.display = false;
    s.sessions = sessions;
    auto desktop = std::make_unique<DesktopPrompt>(s);

    // nextPeerIn chooses the login session the next connecting peer is found in. "9" is remote, so
    // its agent is refused with notice 1. rfind with position 0 checks only the start of the line.
    sessions->nextPeerIn("9");
    Agent remote(FAKE_PROMPT_PATH);
    ASSERT_EQ(remote.line(), "connected");
    EXPECT_EQ(remote.line().rfind("notice 1: login session 9 is a remote login", 0), 0u);
    EXPECT_EQ(remote.line(), "closed");

    sessions->nextPeerIn(std::nullopt);
    Agent outsider(FAKE_PROMPT_PATH);
    ASSERT_EQ(outsider.line(), "connected");
    EXPECT_EQ(outsider.line().rfind("notice 1: this agent runs in no login session", 0), 0u);
    EXPECT_EQ(outsider.line(), "closed");

    // A switched-away session's agent gets notice 2 and stays connected. Because it is not asked,
    // the presence file still says missing.
    sessions->nextPeerIn("ben");
    ::setenv("FAKE_PROMPT_ACTION", "deny", 1);
    Agent bens(FAKE_PROMPT_PATH);
    ASSERT_EQ(bens.line(), "connected");
    EXPECT_EQ(
        bens.line().rfind("notice 2: login session ben is not the active session of seat0", 0), 0u);
    auto nobody = desktop->ask(fileQuestion);
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->nobodyAsked) << "a standing-by agent is not asked";
    EXPECT_EQ(readWholeFile(desktop->presencePath()), "missing\n");

    sessions->nextPeerIn("anna");
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    Agent annas(FAKE_PROMPT_PATH);
    ASSERT_EQ(annas.line(), "connected");
    auto outcome = desktop->ask(fileQuestion);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->allowed) << "anna's agent answered";
    EXPECT_EQ(readWholeFile(desktop->presencePath()), "connected\n");

    // After the switch both agents are still connected, and the question goes to ben's agent,
    // which inherited "deny". Only the two answered questions were recorded, not the one asked
    // while nobody was active.
    sessions->set("anna", "seat0", false);  // ben switches in
    sessions->set("ben", "seat0", true);
    outcome = desktop->ask(fileQuestion);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->allowed) << "ben's agent answered";
    EXPECT_EQ(received().size(), 2u);

    desktop.reset();
    EXPECT_EQ(annas.line(), "closed");
    EXPECT_EQ(bens.line(), "closed");
}

// The file beside the socket that the panel's tray icon reads: whether an agent takes the
// questions, root-readable by all who may reach the socket's folder, and what a stop leaves.
TEST_F(DesktopPromptTest, ThePresenceFileTellsWhetherAnAgentTakesTheQuestions) {
    auto sessions = std::make_shared<FakeSessions>();
    sessions->set("anna", "seat0", true);
    std::atomic<bool> hidden = false;
    DesktopPromptSettings s = settings();
    s.display = false;
    s.sessions = sessions;
    // Each agentPresent() call is followed by the file's new content. With hidden set it reads
    // idle rather than missing, because nobody would be asked.
    s.questionsAsked = [&hidden] { return !hidden; };
    auto desktop = std::make_unique<DesktopPrompt>(s);
    const std::string presence = desktop->presencePath();
    // The presence file sits beside the socket under the same name plus "-agent". It has mode 0644
    // and belongs to the engine's effective user.
    EXPECT_EQ(presence, socket + "-agent");
    EXPECT_EQ(readWholeFile(presence), "missing\n");
    struct stat info {};
    ASSERT_EQ(::stat(presence.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    hidden = true;  // pop-ups hidden: nobody would be asked anyway
    EXPECT_FALSE(desktop->agentPresent());
    EXPECT_EQ(readWholeFile(presence), "idle\n");
    hidden = false;
    EXPECT_FALSE(desktop->agentPresent());
    EXPECT_EQ(readWholeFile(presence), "missing\n");

    sessions->nextPeerIn("anna");
    Agent agent(FAKE_PROMPT_PATH);
    ASSERT_EQ(agent.line(), "connected");
    EXPECT_TRUE(desktop->agentPresent());
    EXPECT_EQ(readWholeFile(presence), "connected\n");

    // Stopping with an agent connected leaves "stopped-connected". Stopping with no agent removes
    // the file.
    desktop.reset();
    EXPECT_EQ(agent.line(), "closed");
    EXPECT_EQ(readWholeFile(presence), "stopped-connected\n");
    agent.finish();

    // Stopped without an agent: nothing is left.
    desktop = std::make_unique<DesktopPrompt>(s);
    desktop.reset();
    EXPECT_FALSE(fs::exists(presence));

    // An engine with a display of its own shows the dialog itself: no agent is missing.
    s.display = true;
    // With a display of its own, the file reads idle from construction on.
    desktop = std::make_unique<DesktopPrompt>(s);
    EXPECT_EQ(readWholeFile(presence), "idle\n");
}

// After a restart, a question waits (boundedly) for the agent that was connected before; after a
// start without one, it does not wait.
TEST_F(DesktopPromptTest, AfterARestartAQuestionWaitsForTheAgentThatWasThere) {
    auto sessions = std::make_shared<FakeSessions>();
    sessions->set("anna", "seat0", true);
    DesktopPromptSettings s = settings();
    s.display = false;
    s.sessions = sessions;
    s.startWait = 60s;
    {
        // No presence file exists yet, so even with a 60s startWait the question is answered at
        // once, nobody asked.
        DesktopPrompt fresh(s);  // no agent before: answered at once
        EXPECT_TRUE(fresh.ask(fileQuestion)->nobodyAsked);
    }

    // The socket's folder is made sure to exist so that the stopped-connected marker can be
    // written into it before the next prompt is built.
    std::filesystem::create_directories(fs::path(socket).parent_path());
    writeWholeFile(socket + "-agent", "stopped-connected\n");
    auto restarted = std::make_unique<DesktopPrompt>(s);
    // The question blocks until anna's agent connects, then that agent answers with the "allow" it
    // inherited.
    auto asked = std::async(std::launch::async, [&] { return restarted->ask(fileQuestion); });
    sessions->nextPeerIn("anna");
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    Agent agent(FAKE_PROMPT_PATH);
    ASSERT_EQ(agent.line(), "connected");
    auto outcome = asked.get();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->allowed) << "the agent that came back answered";
    restarted.reset();
    EXPECT_EQ(agent.line(), "closed");

    // The wait is bounded.
    s.startWait = 300ms;
    // A plain "connected" left behind also makes the question wait. With no agent arriving, the
    // answer takes at least startWait.
    writeWholeFile(socket + "-agent", "connected\n");
    auto start = std::chrono::steady_clock::now();
    DesktopPrompt alone(s);
    EXPECT_TRUE(alone.ask(fileQuestion)->nobodyAsked);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// The engine's own path from a question to the dialog: with no agent and no display, nobody to
// ask (denied this once); with a display, the started dialog's answer.
TEST_F(DesktopPromptTest, TheEngineAsksTheDesktop) {
    fake::FakeDriver driver;
    engine::Environment env;
    env.deviceDir = driver.deviceDir();
    env.programDir = dir.path().string();
    // Pop-ups are never hidden here, so every question reaches the desktop prompt.
    env.popupsHidden = [] { return false; };
    ::setenv("CORVANTIS_PROMPT", FAKE_PROMPT_PATH, 1);
    ::setenv("FAKE_PROMPT_ACTION", "allow", 1);
    ::setenv("FAKE_PROMPT_UNTIL", "0", 1);
    const AccessQuestion question = makeQuestion("/srv/a.txt", "EDIT", "/SRV/*", "VI:");
    for (bool display : {false, true}) {
        SCOPED_TRACE(display ? "display" : "no display");
        // DISPLAY alone decides whether a display is present, because WAYLAND_DISPLAY is cleared.
        // With it set, the engine starts the prompt named by CORVANTIS_PROMPT.
        display ? ::setenv("DISPLAY", ":77", 1) : ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        engine::Engine engine(env);
        size_t before = driver.count(IOCTL_CONTROL_REPLY);
        size_t events = driver.count(IOCTL_CONTROL_SET_QUESTION_EVENT);
        ASSERT_EQ(engine::rtBeginControl(engine), 1);
        // The withdrawal, then the thread's hand-over.
        ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_SET_QUESTION_EVENT, events + 2, kLong));
        ASSERT_TRUE(driver.postQuestion(question));
        ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_REPLY, before + 1, kLong));
        // With a display, the dialog allows and its until is 0, so the reply is AllowOnce. Without
        // a display, nobody is asked and the reply is DenyOnce.
        EXPECT_EQ(driver.replies().back().Decision, display ? AllowOnce : DenyOnce);
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("CORVANTIS_PROMPT");
}

}  // namespace
