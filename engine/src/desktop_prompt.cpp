/*
 * Answers access questions through a desktop dialog. A watcher thread accepts prompt agents on a
 * local socket, drops those whose peer has gone and keeps the presence file current, all under
 * mutex_, and it wakes waiting borrowers through changed_. ask holds askMutex_ and then calls
 * borrowAgent, which takes the chosen agent out of agents_ and sets asking_. exchange sends one
 * request and reads one answer before a deadline, and returnAgent puts the agent back only if it
 * answered. Without an agent but with a display, a child dialog is started on a socket pair; with
 * neither, the answer is nobodyToAsk.
 */
#include "desktop_prompt.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/child_process.h"
#include "platform/desktop_session.h"
#include "platform/user_output.h"
#include "prompt_codec.h"

namespace engine {

namespace prompt = corvantis::prompt;

namespace {

// A dialog that has answered closes by itself; one that lingers after that is killed.
constexpr std::chrono::seconds kExitGrace{2};
// How often the watcher looks again without an event: session switches come without one.
constexpr int kWatchPeriodMs = 1000;
// Connections kept at once (agents standing by included), in all and per login session; more are
// refused, and one session's connections cannot crowd out another's.
constexpr size_t kMaxAgents = 64;
constexpr size_t kMaxAgentsPerSession = 4;

// Every diagnostic goes to the debug output with a CRLF line end appended.
void note(const std::string& text) {
    platform::debugOutput(text + "\r\n");
}

// Tells an agent why it is refused or standing by; a refused agent is closed after it.
void sendNotice(platform::LocalConnection& connection, prompt::PromptNotice kind,
                const std::string& text) {
    // Value-initialized so the message field is all zeros; copying at most its size minus one
    // keeps a terminating zero, e.g. a 200-byte reason into a 128-byte field keeps its first 127
    // bytes.
    prompt::PromptRequest notice{};
    notice.magic = prompt::kPromptNoticeMagic;
    notice.version = prompt::kPromptProtocolVersion;
    // A notice reuses the request layout: the magic differs, and the sequence field carries the
    // notice kind instead of a question number.
    notice.sequence = kind;
    std::memcpy(notice.message, text.data(), std::min(text.size(), sizeof(notice.message) - 1));
    connection.sendAll(&notice, sizeof(notice));
}

}  // namespace

DesktopPromptSettings DesktopPromptSettings::fromSystem(const std::string& programDir) {
    DesktopPromptSettings settings;
    settings.socketPath = platform::promptSocketPath();
    settings.installedPrompt = programDir + kPromptProgramName;
    // The installed program stays the admission check without the seat rule, even when an override
    // replaces the dialog that is started.
    settings.promptProgram = platform::promptProgramOverride().value_or(settings.installedPrompt);
    settings.display = platform::hasDisplay();
    return settings;
}

DesktopPrompt::DesktopPrompt(DesktopPromptSettings settings)
    : settings_(std::move(settings)),
      sessions_(settings_.sessions ? settings_.sessions : systemSessionDirectory()),
      presencePath_(platform::promptPresencePath(settings_.socketPath)),
      startedAt_(Clock::now()) {
    // Fixed once here; admit and chooseAgent branch on it for the life of the object.
    seatRule_ = sessions_->tracked();
    const std::optional<std::string> before = platform::readPromptPresence(presencePath_);
    // Both connected words count, so borrowAgent may wait startWait for an agent the previous
    // engine had.
    agentBefore_ = before && (*before == platform::kAgentConnected ||
                              *before == platform::kAgentStoppedConnected);
    int error = 0;
    listener_ = platform::LocalListener::listen(settings_.socketPath, &error);
    // On failure no presence is written here and no stop event or watcher starts, so ask falls
    // through to the started dialog or nobodyToAsk.
    if (!listener_) {
        note("prompt socket " + settings_.socketPath + " not available: " + std::strerror(error));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Written before the watcher exists, under the lock publishPresence expects, so the file
        // shows the start state at once.
        publishPresence();
    }
    stop_ = platform::StopEvent::create();
    // Without a stop event there is no watcher: agents then arrive only when agentPresent or
    // borrowAgent refresh, and borrowAgent does not wait.
    if (stop_)
        watcher_ = std::thread([this] { watch(); });
}

DesktopPrompt::~DesktopPrompt() {
    // Joined before mutex_ is taken, since the watcher takes that lock on every round.
    if (watcher_.joinable()) {
        stop_->set();
        watcher_.join();
    }
    if (!listener_)
        return;
    std::lock_guard lock(mutex_);
    // The next engine (a restart) waits a moment for an agent that was here.
    if (published_ == platform::kAgentConnected)
        platform::writePromptPresence(presencePath_, platform::kAgentStoppedConnected);
    else
        platform::removePromptPresence(presencePath_);
}

// Rebuilds the poll set each round because agents_ changes. The timeout makes even an idle round
// refresh, so session switches are seen within about a second. A poll error other than EINTR ends
// the thread, after which borrowAgent no longer waits.
void DesktopPrompt::watch() {
    for (;;) {
        std::vector<pollfd> waits{{stop_->pollHandle(), POLLIN, 0},
                                  {listener_->pollHandle(), POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            // Agents send nothing unasked: only their going away is watched.
            for (const Agent& agent : agents_)
                waits.push_back({agent.connection.handle(), POLLRDHUP, 0});
        }
        if (::poll(waits.data(), waits.size(), kWatchPeriodMs) < 0 && errno != EINTR)
            return;
        // Checked before the lock, so a stop does not first run one more refresh.
        if (stop_->isSet())
            return;
        std::lock_guard lock(mutex_);
        refreshAgents();
        // Wakes borrowAgent, which may be waiting for a returning agent.
        changed_.notify_all();
    }
}

void DesktopPrompt::refreshAgents() {
    // Gone peers are removed first, so they do not count against admit's limits; then every
    // pending connection is admitted in turn.
    std::erase_if(agents_, [](const Agent& agent) { return agent.connection.peerGone(); });
    if (listener_)
        while (auto connection = listener_->acceptPending())
            admit(std::move(*connection));
    publishPresence();
}

// Checks in this order: the overall cap; without the seat rule, the single-agent and program
// checks; otherwise the session verdict and the per-session cap. A refused connection goes out of
// scope on return. E.g. with 4 agents of one session kept, a fifth from that session is refused
// even when admitAgent accepts it.
void DesktopPrompt::admit(platform::LocalConnection connection) {
    const std::string who = "prompt agent (process " + std::to_string(connection.peerPid()) + ")";
    auto refuse = [&](const std::string& reason) {
        note(who + " refused: " + reason);
        sendNotice(connection, prompt::kPromptNoticeRefused, reason);
    };
    if (agents_.size() >= kMaxAgents) {
        refuse("too many prompt agents are connected");
        return;
    }
    if (!seatRule_) {
        // asking_ counts because the agent being asked is out of agents_ while it answers.
        if (!agents_.empty() || asking_) {
            refuse("another prompt agent takes the questions");
            return;
        }
        if (!platform::runsInstalledProgram(connection.peerPid(), settings_.installedPrompt)) {
            refuse("it does not run " + settings_.installedPrompt);
            return;
        }
        // No session is kept without the seat rule; chooseAgent then takes index 0.
        agents_.push_back({std::move(connection), {}});
        return;
    }
    AgentAdmission admission = admitAgent(*sessions_, connection.handle());
    if (admission.verdict == AgentAdmission::Verdict::Refuse) {
        refuse(admission.reason);
        return;
    }
    const auto ofSession = std::count_if(agents_.begin(), agents_.end(), [&](const Agent& agent) {
        return agent.session == admission.session;
    });
    if (static_cast<size_t>(ofSession) >= kMaxAgentsPerSession) {
        refuse("too many prompt agents of login session " + admission.session);
        return;
    }
    // A standing-by agent is still kept; which kept agent is asked is left to agentToAsk.
    if (admission.verdict == AgentAdmission::Verdict::StandBy) {
        note(who + " stands by: " + admission.reason);
        sendNotice(connection, prompt::kPromptNoticeStandBy, admission.reason);
    }
    agents_.push_back({std::move(connection), std::move(admission.session)});
}

std::optional<size_t> DesktopPrompt::chooseAgent() const {
    if (!seatRule_)
        return agents_.empty() ? std::nullopt : std::optional<size_t>(0);
    // Built in agents_ order, so the index agentToAsk returns points into agents_.
    std::vector<std::string> sessions;
    for (const Agent& agent : agents_)
        sessions.push_back(agent.session);
    return agentToAsk(*sessions_, sessions);
}

void DesktopPrompt::publishPresence() {
    const char* word = platform::kAgentConnected;
    // An agent that is out being asked counts as connected.
    if (!asking_ && !chooseAgent()) {
        // Missing only where a question would find nobody: not while pop-ups are hidden, nor
        // where this process starts the dialog on a display of its own.
        const bool asked = !settings_.questionsAsked || settings_.questionsAsked();
        // E.g. no agent, pop-ups shown, no display gives missing; a display or hidden pop-ups give
        // not needed.
        word = asked && !settings_.display ? platform::kAgentMissing : platform::kAgentNotNeeded;
    }
    // Written only on change; on a failed write published_ keeps its old word, so the next call
    // tries again.
    if (published_ == word)
        return;
    int error = 0;
    if (platform::writePromptPresence(presencePath_, word, &error))
        published_ = word;
    else
        note("agent presence " + presencePath_ + " not written: " + std::strerror(error));
}

bool DesktopPrompt::agentPresent() {
    std::lock_guard lock(mutex_);
    // Refreshes first, so an agent that just came or went counts without waiting for the watcher.
    refreshAgents();
    return asking_ || chooseAgent().has_value();
}

std::optional<DesktopPrompt::Agent> DesktopPrompt::borrowAgent() {
    std::unique_lock lock(mutex_);
    refreshAgents();
    std::optional<size_t> index = chooseAgent();
    // Just after a restart, the agent that was connected before is on its way back.
    const Clock::time_point waitEnd = startedAt_ + settings_.startWait;
    // E.g. with startWait 5000 ms, a question 1 s after construction waits at most 4 s, and one
    // after 6 s does not wait; each wake refreshes and chooses again.
    while (!index && agentBefore_ && watcher_.joinable() && Clock::now() < waitEnd) {
        changed_.wait_until(lock, waitEnd);
        refreshAgents();
        index = chooseAgent();
    }
    if (!index)
        return std::nullopt;
    // Moved out and marked busy under one lock, so the watcher does not poll it and admit sees the
    // slot as taken.
    Agent agent = std::move(agents_[*index]);
    agents_.erase(agents_.begin() + static_cast<std::ptrdiff_t>(*index));
    asking_ = true;
    return agent;
}

void DesktopPrompt::returnAgent(Agent agent, bool keep) {
    std::lock_guard lock(mutex_);
    // Cleared even when the agent is dropped; a dropped agent's connection is destroyed with it.
    asking_ = false;
    // Back in front: it is the one asked next while its session stays active.
    if (keep)
        agents_.insert(agents_.begin(), std::move(agent));
    publishPresence();
}

std::optional<PromptOutcome> DesktopPrompt::exchange(
    platform::LocalConnection& connection, const PromptQuestion& question,
    platform::LocalConnection::Clock::time_point deadline) {
    // A fresh number for each exchange, also handed to parsePromptAnswer with the answer.
    uint32_t sequence = ++sequence_;
    prompt::PromptRequest request = encodePromptRequest(sequence, question);
    if (!connection.sendAll(&request, sizeof(request)))
        return std::nullopt;
    prompt::PromptAnswer answer{};
    // Any result other than Ok, such as reaching the deadline, gives no outcome.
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
    // The child gets its end as descriptor 3, as its command line says.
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
    // A failed exchange kills the dialog at once; otherwise it has until the earlier of the
    // deadline and now plus kExitGrace to exit, e.g. an answer at 34 s of a 35 s limit leaves 1 s.
    if (!outcome ||
        !dialog->waitExit(std::min(deadline, platform::LocalConnection::Clock::now() + kExitGrace)))
        dialog->kill();
    return outcome;
}

std::optional<PromptOutcome> DesktopPrompt::ask(const PromptQuestion& question) {
    try {
        // Held across borrow, exchange and return, so a second caller waits here; any exception
        // becomes no outcome.
        std::lock_guard askLock(askMutex_);
        if (std::optional<Agent> agent = borrowAgent()) {
            auto deadline = platform::LocalConnection::Clock::now() + settings_.answerLimit;
            std::optional<PromptOutcome> outcome = exchange(agent->connection, question, deadline);
            // An agent that failed a question (gone, silent, garbled) is not asked again.
            returnAgent(std::move(*agent), outcome.has_value());
            return outcome;
        }
        // Reached when borrowAgent finds nobody, even after its start wait.
        if (settings_.display)
            return askStartedPrompt(question);
        note("no prompt agent takes questions: denied this once");
        return PromptOutcome::nobodyToAsk();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace engine
