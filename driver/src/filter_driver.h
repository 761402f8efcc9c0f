// The driver logic behind both devices: the item table, the switches, the questions and the
// event entries. Owns the item rules, the index of protected files and the switches (behind
// state_), the decision memory, the question queue and the event ring; borrows the kernel
// filter and the tree walker. Called from the device server's connection threads (control
// requests), the fanotify reader thread (opens), the directory watcher (name changes) and the
// question timer (expiry). No lock is held while the kernel is answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "decision_memory.h"
#include "event_ring.h"
#include "file_facts.h"
#include "item_rules.h"
#include "kernel_filter.h"
#include "protected_index.h"
#include "question_queue.h"
#include "request_policy.h"
#include "tree_walker.h"
#include "vestral.h"

namespace vestrald {

enum class Device { Monitor, Control };

struct Connection {
    uint64_t id = 0;
    Device device = Device::Monitor;
    Peer peer;  // the process at the other end, as the kernel saw it when it connected
};

struct ControlResult {
    bool ok = true;
    uint32_t error = 0;  // errno value on failure
    std::vector<uint8_t> output;

    static ControlResult fail(uint32_t error) { return {false, error, {}}; }
};

// One open that reached the filter.
struct OpenEvent {
    pid_t tid = 0;
    PermissionEvent event;  // taken when the driver holds the open
    std::string path;       // as the kernel reports it: the opener's view, not necessarily ours
    std::optional<FileFacts> file;  // what the event's descriptor refers to
    std::string programPath;        // the opener's program, once known
    // Costly look-ups, made only when a decision needs them: the opener's program (an open that
    // no item covers and that is no executable file passes whoever opens it), whether the opener
    // is exempt (asked only before an open would be held), the opener's flags, its process and
    // users, and what a path leads to in the daemon's own view (to confirm an index entry).
    std::function<std::string()> readProgram;
    // True when `programPath` in the daemon's view is the file the opener runs (unset: the
    // text of the path is believed).
    std::function<bool(const std::string& programPath)> sameExecutable;
    std::function<bool(const std::string& programPath)> isExempt;
    std::function<OpenCall()> readIntent;
    // The first bytes of the opened file (its magic), read through the event's descriptor.
    std::function<std::string()> readHead;
    std::function<Opener()> readOpener;
    std::function<std::optional<FileFacts>(const std::string&)> lookUp;
    SteadyClock::time_point at{};
    // Wall clock, seconds since 1970, when the daemon received the held open (read from the
    // kernel), not when it came to judge it: a file's birth is judged against it.
    int64_t now = 0;
};

// A pre-access event of a file whose truncates are held: a truncate(2) by path, or a read or
// write through a descriptor opened after the hold began.
struct TruncateEvent {
    std::string path;               // as the kernel reports it
    std::optional<FileFacts> file;  // what the event's descriptor refers to
    std::string programPath;        // the caller's program, once known
    // The look-ups as for OpenEvent, made only when a decision needs them; `isTruncate` tells
    // a truncate(2) from the other calls.
    std::function<bool()> isTruncate;
    std::function<std::string()> readProgram;
    std::function<bool(const std::string& programPath)> sameExecutable;
    std::function<bool(const std::string& programPath)> isExempt;
    std::function<std::optional<FileFacts>(const std::string&)> lookUp;
};

enum class TruncateVerdict {
    Allow,            // let it pass
    AllowAndRelease,  // let it pass, and hold this file's truncates no more: no item covers it
    Refuse,
};

struct TruncateDecision {
    TruncateVerdict verdict = TruncateVerdict::Allow;
    std::string programName;  // for the event entry of a refusal
    std::string filePath;     // the protected path
};

// A name that appeared, went or moved on a watched file system (from a directory event).
struct PathChange {
    std::string from;     // the path that went away (deleted, or renamed from); "" for none
    std::string to;       // the path that appeared (created, or renamed to); "" for none
    int toFolderFd = -1;  // the open folder that holds the new name (-1 unknown)
    std::string toName;   // the new name in that folder
    bool directory = false;
};

// A regular file that has an execute bit after a change of its attributes (chmod +x).
struct ModeChange {
    std::string path;   // the file, in the daemon's view
    int folderFd = -1;  // the open folder that holds it
    std::string name;   // its name in that folder
    FileKey key;
    std::string program;  // the changer's program (full path); "" when gone
};

enum class OpenVerdict {
    Allow,          // let it pass; the decision depends on the program: ask again next time
    AllowAndCache,  // let it pass and never ask for this file until the rules change
    Taken,          // the driver holds the open and answers it itself
};

struct DriverSettings {
    std::chrono::milliseconds questionTimeout{60000};
    size_t maxHeld = 4096;  // in total; a process may hold 1/64 of it, a user 1/16
    size_t maxEvents = 8192;
    // Most files and folders one walk of the items' folders (or of what moved) may enter.
    size_t walkBudget = ProtectedIndex::kWalkBudget;
};

class FilterDriver {
  public:
    FilterDriver(KernelFilter& filter, TreeWalker& walker, DriverSettings settings,
                 EventRing::Clock clock = fileTimeNow);

    // One control request of a connection. `passedFd` is the descriptor that travelled with it.
    ControlResult control(const Connection& connection, uint32_t code,
                          const std::vector<uint8_t>& input, uint32_t outLen,
                          platform::UniqueFd passedFd);
    void connectionClosed(const Connection& connection);

    OpenVerdict onOpen(OpenEvent& event);
    // A truncate of a protected file passes for the programs its item permits, exempt
    // processes and remembered allowances, and is refused for every other program, without a
    // question. Everything else that reaches the truncate hold passes.
    TruncateDecision judgeTruncate(TruncateEvent& event);
    // Records the refusal (after the kernel was answered): WRITE, "DENY TRUNCATE".
    void truncateRefused(const TruncateDecision& decision);

    // Keeps the index and the cache in step with a name change.
    void pathChanged(const PathChange& change);
    // True while name changes matter to the index (protection on, items applied): the watcher
    // then resolves the paths of its events.
    bool indexActive() const;
    // The kernel dropped directory events: the index is built afresh and the cache dropped.
    void directoryEventsLost();
    bool executableProtectionOn() const;
    // A file became a program after it was created (chmod +x): nothing could hold the change,
    // so it is recorded as a warning ("MADE EXECUTABLE"), and a pass cached on the file while
    // it was none is dropped, so that the next write is asked about.
    void madeExecutable(const ModeChange& change);
    // Denies questions past their deadline; returns the next deadline, if any.
    std::optional<SteadyClock::time_point> expire(SteadyClock::time_point now);
    std::optional<SteadyClock::time_point> nextDeadline() const {
        return questions_.nextDeadline();
    }
    // The kernel dropped events (queue overflow): recorded as an event entry.
    void noteOverflow(uint64_t total);
    // Denies everything held (shutdown).
    void denyAll(const std::string& reason);

    // Called when a question starts waiting (the question timer re-arms).
    void setQuestionWaitingHook(std::function<void()> hook) { questionWaiting_ = std::move(hook); }
    // Called with the engine's process when a connection hands over the question event, and
    // with 0 when the event is withdrawn or its connection closes. Set before serving.
    void setEngineHook(std::function<void(pid_t)> hook) { engineChanged_ = std::move(hook); }

    EventRing& events() { return events_; }
    size_t heldCount() const { return questions_.heldCount(); }

  private:
    ControlResult monitorRequest(uint32_t code, const std::vector<uint8_t>& input, uint32_t outLen);
    ControlResult controlRequest(const Connection& connection, uint32_t code,
                                 const std::vector<uint8_t>& input, uint32_t outLen,
                                 platform::UniqueFd passedFd);
    ControlResult setQuestionEvent(const Connection& connection, const std::vector<uint8_t>& input,
                                   platform::UniqueFd passedFd);
    ControlResult reply(const std::vector<uint8_t>& input);
    // Records which connection (and process) is the engine; 0 for none. Holds engineMutex_.
    void engineIsLocked(uint64_t connectionId, pid_t pid);
    // Re-applies marks and drops the cache after a change of rules or switches; rebuilds the
    // index unless only executable protection changed.
    void rulesChanged(bool rebuildIndex = true);
    // Walks the items' folders into a new index. Holds configure_.
    void rebuildIndexLocked();
    // Walks `root` and indexes what the items cover; holds their truncates, and drops the
    // cache marks of what it indexes when `forgetMarks`.
    // Holds configure_ and state_ (shared).
    bool indexTree(const std::string& root, ProtectedIndex& into, size_t& budget, bool forgetMarks);
    // The protected names of the opened file other than its reported path, confirmed to lead
    // to it in the daemon's own view.
    std::vector<std::string> otherProtectedNames(
        const std::string& path, const std::optional<FileFacts>& file,
        const std::function<std::optional<FileFacts>(const std::string&)>& lookUp);
    // Whether an item covers `path` or one of the file's `otherNames`; `covering` gets the items
    // covering `path`, good only for the rules read under the same hold. Holds state_ (shared).
    bool coversLocked(const std::string& path, const std::vector<std::string>& otherNames,
                      std::vector<uint32_t>& covering) const;
    // The first item that refuses `programPath`: of `covering`, else of the file's other
    // protected names, whose name then goes to `askedPath`; -1 when none. `sameExecutable`
    // (the event's check) is asked at most once. Holds state_ (shared).
    int refusingItemLocked(
        const std::vector<uint32_t>& covering, const std::vector<std::string>& otherNames,
        const std::string& programPath,
        const std::function<bool(const std::string& programPath)>& sameExecutable,
        std::string& askedPath) const;
    // Answers the kernel first, then removes refused creations and records event entries.
    void settle(std::vector<Outcome> outcomes);

    KernelFilter& filter_;
    TreeWalker& walker_;
    const DriverSettings settings_;
    EventRing events_;
    QuestionQueue questions_;
    std::function<void()> questionWaiting_;
    std::function<void(pid_t)> engineChanged_;
    std::mutex engineMutex_;         // keeps the question event and the engine's identity together
    uint64_t engineConnection_ = 0;  // the connection that handed over the question event

    std::mutex configure_;             // keeps mark updates in the order of the changes
    mutable std::shared_mutex state_;  // guards everything below
    ItemRules rules_;
    ProtectedIndex index_;
    FolderSet indexFolders_;  // the items' fixed folders the index covers
    DecisionMemory memory_;
    bool protection_ = false;
    bool executableProtection_ = false;
    uint32_t driveMask_ = 0;
    MonitorFilter monitorFilter_{};
    uint8_t timeStampMode_ = 0;
    uint32_t captureParameter_ = 0;
};

}  // namespace vestrald
