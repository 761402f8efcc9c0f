// The warning dialog on the user's desktop. The service runs without a display, so it asks a
// prompt agent: the installed dialog program running as `cvprompt --agent` in the desktop session,
// connected to the prompt socket. Without an agent, where this process has a display of its own,
// it starts the dialog program as a child with one end of a socket pair as descriptor 3. Either
// way it sends one PromptRequest and waits at most the answer limit for the PromptAnswer.
//
// Owns the prompt socket's listener (from construction to destruction), the connected agent and,
// during a question, the started dialog. Agents are taken when a question needs them: one at a
// time, and only a peer that runs the installed dialog program; the others are disconnected.
// One question at a time (a lock), so never more than one dialog per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "access_prompt.h"
#include "platform/local_socket.h"

namespace engine {

inline constexpr const char* kPromptProgramName = "cvprompt";

struct DesktopPromptSettings {
    std::string socketPath;       // where prompt agents connect
    std::string installedPrompt;  // the only program accepted as an agent
    std::string promptProgram;    // the program started where this process has a display
    bool display = false;         // whether this process has a display
    std::chrono::milliseconds answerLimit{35000};

    // This machine's: the prompt socket ($CORVANTIS_PROMPT_SOCKET or /run/corvantis/prompt),
    // cvprompt in `programDir` (ending in '/'), $CORVANTIS_PROMPT or that same program, and
    // whether $DISPLAY or $WAYLAND_DISPLAY is set.
    static DesktopPromptSettings fromSystem(const std::string& programDir);
};

class DesktopPrompt : public AccessPrompt {
  public:
    // Starts listening on the prompt socket; a failure leaves only the started dialog.
    explicit DesktopPrompt(DesktopPromptSettings settings);

    std::optional<PromptOutcome> ask(const PromptQuestion& question) override;

    bool listening() const { return listener_.has_value(); }

  private:
    void takePendingAgents();
    std::optional<PromptOutcome> askStartedPrompt(const PromptQuestion& question);
    std::optional<PromptOutcome> exchange(platform::LocalConnection& connection,
                                          const PromptQuestion& question,
                                          platform::LocalConnection::Clock::time_point deadline);

    const DesktopPromptSettings settings_;
    std::mutex mutex_;
    std::optional<platform::LocalListener> listener_;
    std::optional<platform::LocalConnection> agent_;
    uint32_t sequence_ = 0;
};

}  // namespace engine
