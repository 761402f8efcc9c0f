#include "desktop_prompt.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/child_process.h"
#include "platform/desktop_session.h"
#include "platform/user_output.h"
#include "prompt_codec.h"

namespace engine {

namespace {

// A dialog that has answered closes by itself; one that lingers after that is killed.
constexpr std::chrono::seconds kExitGrace{2};

void note(const std::string& text) {
    platform::debugOutput(text + "\r\n");
}

}  // namespace

DesktopPromptSettings DesktopPromptSettings::fromSystem(const std::string& programDir) {
    DesktopPromptSettings settings;
    settings.socketPath = platform::promptSocketPath();
    settings.installedPrompt = programDir + kPromptProgramName;
    settings.promptProgram = platform::promptProgramOverride().value_or(settings.installedPrompt);
    settings.display = platform::hasDisplay();
    return settings;
}

DesktopPrompt::DesktopPrompt(DesktopPromptSettings settings) : settings_(std::move(settings)) {
    int error = 0;
    listener_ = platform::LocalListener::listen(settings_.socketPath, &error);
    if (!listener_)
        note("prompt socket " + settings_.socketPath + " not available: " + std::strerror(error));
}

void DesktopPrompt::takePendingAgents() {
    if (agent_ && agent_->peerGone())
        agent_.reset();
    if (!listener_)
        return;
    while (auto connection = listener_->acceptPending()) {
        if (agent_)
            continue;  // one agent at a time: the newcomer is disconnected
        if (!platform::runsInstalledProgram(connection->peerPid(), settings_.installedPrompt)) {
            note("prompt agent refused: process " + std::to_string(connection->peerPid()) +
                 " does not run " + settings_.installedPrompt);
            continue;
        }
        agent_ = std::move(connection);
    }
}

std::optional<PromptOutcome> DesktopPrompt::exchange(
    platform::LocalConnection& connection, const PromptQuestion& question,
    platform::LocalConnection::Clock::time_point deadline) {
    uint32_t sequence = ++sequence_;
    corvantis::prompt::PromptRequest request = encodePromptRequest(sequence, question);
    if (!connection.sendAll(&request, sizeof(request)))
        return std::nullopt;
    corvantis::prompt::PromptAnswer answer{};
    if (connection.receiveAll(&answer, sizeof(answer), deadline) !=
        platform::LocalConnection::Io::Ok)
        return std::nullopt;
    return parsePromptAnswer(&answer, sizeof(answer), sequence);
}

std::optional<PromptOutcome> DesktopPrompt::askStartedPrompt(const PromptQuestion& question) {
    auto ends = platform::connectedPair();
    if (!ends)
        return std::nullopt;
    auto& [ours, theirs] = *ends;
    int error = 0;
    auto dialog = platform::ChildProcess::start({settings_.promptProgram, "--socket-fd", "3"},
                                                theirs.handle(), &error);
    // Only the child holds the other end now, so a dialog that dies reads as a closed connection.
    theirs.close();
    if (!dialog) {
        note("prompt " + settings_.promptProgram + " cannot start: " + std::strerror(error));
        return std::nullopt;
    }
    auto start = platform::LocalConnection::Clock::now();
    auto deadline = start + settings_.answerLimit;
    std::optional<PromptOutcome> outcome = exchange(ours, question, deadline);
    ours.close();
    if (!outcome ||
        !dialog->waitExit(std::min(deadline, platform::LocalConnection::Clock::now() + kExitGrace)))
        dialog->kill();
    return outcome;
}

std::optional<PromptOutcome> DesktopPrompt::ask(const PromptQuestion& question) {
    try {
        std::lock_guard lock(mutex_);
        takePendingAgents();
        if (agent_) {
            auto deadline = platform::LocalConnection::Clock::now() + settings_.answerLimit;
            std::optional<PromptOutcome> outcome = exchange(*agent_, question, deadline);
            // An agent that failed a question (gone, silent, garbled) is not asked again.
            if (!outcome)
                agent_.reset();
            return outcome;
        }
        if (!settings_.display)
            return std::nullopt;
        return askStartedPrompt(question);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace engine
