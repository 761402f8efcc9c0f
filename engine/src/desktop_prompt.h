// The warning dialog on the user's desktop. The service runs without a display, so it asks a
// prompt agent: the dialog program running as `cvprompt --agent` in the desktop session,
// connected to the prompt socket. Without an agent, where this process has a display of its own,
// it starts the dialog program as a child with one end of a socket pair as descriptor 3. Either
// way it sends one PromptRequest and waits at most the answer limit for the PromptAnswer.
//
// Who may be an agent: where logind tracks sessions, the seat rule of agent_seat_rule.h (the
// agent of the active local session of a seat, following session switches; others stand by or
// are refused with a notice that says why). Where it does not (containers, CI), one agent at a
// time, and only a process that runs the installed dialog program.
//
// No agent is a moment, not a verdict: a question that finds nobody to ask (no agent, no
// display) is answered as a Deny with "Apply until system restart" cleared, so the next attempt
// asks again. For a few seconds after the start, a question waits for the agent that was
// connected to the engine before (a service restart). A thread of its own accepts agents as they
// come, notices those that go, and keeps the presence file beside the socket current (see
// platform/desktop_session.h) for the control panel's tray icon.
//
// Owns the prompt socket's listener, the connected agents, that thread and, during a question,
// the started dialog. One question at a time (a lock), so never more than one dialog per process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_prompt.h"
#include "agent_seat_rule.h"
#include "platform/local_socket.h"
#include "platform/stop_event.h"

namespace engine {

inline constexpr const char* kPromptProgramName = "cvprompt";

struct DesktopPromptSettings {
    std::string socketPath;       // where prompt agents connect
    std::string installedPrompt;  // without logind: the only program accepted as an agent
    std::string promptProgram;    // the program started where this process has a display
    bool display = false;         // whether this process has a display
    std::chrono::milliseconds answerLimit{35000};
    // How long after the start a question waits for the agent connected before.
    std::chrono::milliseconds startWait{5000};
    std::shared_ptr<SessionDirectory> sessions;  // none: logind's
    std::function<bool()> questionsAsked;        // pop-ups shown; none: always

    // This machine's: the prompt socket ($CORVANTIS_PROMPT_SOCKET or /run/corvantis/prompt),
    // cvprompt in `programDir` (ending in '/'), $CORVANTIS_PROMPT or that same program, and
    // whether $DISPLAY or $WAYLAND_DISPLAY is set.
    static DesktopPromptSettings fromSystem(const std::string& programDir);
};

class DesktopPrompt : public AccessPrompt {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts listening on the prompt socket; a failure leaves only the started dialog.
    explicit DesktopPrompt(DesktopPromptSettings settings);
    ~DesktopPrompt() override;
    DesktopPrompt(const DesktopPrompt&) = delete;
    DesktopPrompt& operator=(const DesktopPrompt&) = delete;

    std::optional<PromptOutcome> ask(const PromptQuestion& question) override;

    bool listening() const { return listener_.has_value(); }
    // Whether an agent would be asked now (or is being asked).
    bool agentPresent();
    const std::string& presencePath() const { return presencePath_; }

  private:
    struct Agent {
        platform::LocalConnection connection;
        std::string session;  // with logind
    };

    void watch();
    void refreshAgents();  // the callers hold mutex_
    void admit(platform::LocalConnection connection);
    std::optional<size_t> chooseAgent() const;
    void publishPresence();
    std::optional<Agent> borrowAgent();
    void returnAgent(Agent agent, bool keep);
    std::optional<PromptOutcome> askStartedPrompt(const PromptQuestion& question);
    std::optional<PromptOutcome> exchange(platform::LocalConnection& connection,
                                          const PromptQuestion& question,
                                          platform::LocalConnection::Clock::time_point deadline);

    const DesktopPromptSettings settings_;
    const std::shared_ptr<SessionDirectory> sessions_;
    const std::string presencePath_;
    const Clock::time_point startedAt_;
    bool agentBefore_ = false;  // an agent was connected to the engine that ran before
    bool seatRule_ = false;     // logind tracks sessions

    std::mutex askMutex_;  // one question at a time
    std::mutex mutex_;     // everything below
    std::condition_variable changed_;
    std::optional<platform::LocalListener> listener_;
    std::vector<Agent> agents_;  // in the order they connected
    bool asking_ = false;        // an agent is being asked (it is out of agents_ meanwhile)
    std::string published_;
    uint32_t sequence_ = 0;

    std::optional<platform::StopEvent> stop_;
    std::thread watcher_;
};

}  // namespace engine
