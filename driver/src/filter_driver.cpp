#include "filter_driver.h"

#include <algorithm>

#include "created_file.h"
#include "name_matching.h"

namespace vestrald {

FilterDriver::FilterDriver(KernelFilter& filter, TreeWalker& walker, DriverSettings settings,
                           EventRing::Clock clock)
    : filter_(filter),
      walker_(walker),
      settings_(settings),
      events_(settings.maxEvents, std::move(clock)),
      questions_(settings.questionTimeout, HeldLimits::fromTotal(settings.maxHeld)) {}

void FilterDriver::rulesChanged(bool rebuildIndex) {
    std::lock_guard order(configure_);
    uint32_t mask;
    bool active;
    {
        std::shared_lock lock(state_);
        mask = driveMask_;
        active = (protection_ && !rules_.empty()) || executableProtection_;
    }
    // No pass is cached, and no truncate hold released, on a decision taken before the new
    // index is in place.
    CacheChange cacheChange(filter_);
    // Marks first: the walk then runs while directory events already keep the index current.
    filter_.configure(mask, active);
    if (rebuildIndex)
        rebuildIndexLocked();
    filter_.flushCache();
}

bool FilterDriver::indexTree(const std::string& root, ProtectedIndex& into, size_t& budget,
                             bool forgetMarks) {
    return walker_.walk(
        root,
        [&](const WalkEntry& entry) {
            if (!entry.directory && rules_.coversPath(entry.path)) {
                into.add(entry.path, entry.key);
                filter_.holdTruncates(entry.parentFd, entry.name, entry.key.device);
                // A file that was free when it was cached is protected now.
                if (forgetMarks)
                    filter_.forget(entry.parentFd, entry.name);
            }
            return true;  // anything below an item's fixed folder may be covered
        },
        budget);
}

void FilterDriver::rebuildIndexLocked() {
    ProtectedIndex fresh;
    std::vector<std::string> folders;
    std::vector<std::string> incomplete;
    {
        std::shared_lock lock(state_);
        if (protection_) {
            for (const ItemRule& item : rules_.items())
                folders.push_back(literalFolder(item.name));
        }
        // A folder inside another one is walked with it.
        std::sort(folders.begin(), folders.end(),
                  [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        std::vector<std::string> distinct;
        for (const std::string& folder : folders) {
            if (std::none_of(distinct.begin(), distinct.end(),
                             [&](const std::string& d) { return isAtOrBelow(folder, d); }))
                distinct.push_back(folder);
        }
        folders = std::move(distinct);
        size_t budget = settings_.walkBudget;
        for (const std::string& folder : folders) {
            std::vector<std::string> spellings = walker_.resolveNoCase(folder, budget);
            bool complete = budget > 0;
            for (const std::string& root : spellings)
                complete = indexTree(root, fresh, budget, false) && complete;
            if (!complete)
                incomplete.push_back(folder);
        }
    }
    // Files that left the items keep their holds until their next access releases them;
    // with no items at all, none is needed.
    if (folders.empty())
        filter_.releaseAllTruncates();
    {
        std::unique_lock lock(state_);
        index_ = std::move(fresh);
        indexFolders_ = FolderSet(std::move(folders));
    }
    for (const std::string& folder : incomplete)
        events_.add("vestrald", "INDEX", folder,
                    "INCOMPLETE: MORE THAN " + std::to_string(settings_.walkBudget) +
                        " FILES, OTHER NAMES OF THE REST ARE NOT SEEN");
}

bool FilterDriver::indexActive() const {
    std::shared_lock lock(state_);
    return protection_ && !rules_.empty();
}

bool FilterDriver::executableProtectionOn() const {
    std::shared_lock lock(state_);
    return executableProtection_;
}

void FilterDriver::madeExecutable(const ModeChange& change) {
    if (change.folderFd >= 0)
        filter_.forget(change.folderFd, change.name);
    std::string program(baseName(change.program));
    events_.add(program, "CHMOD", change.path, "MADE EXECUTABLE");
}

void FilterDriver::directoryEventsLost() {
    rulesChanged(true);
}

void FilterDriver::pathChanged(const PathChange& change) {
    std::lock_guard order(configure_);
    bool active;
    std::vector<std::string> roots;
    {
        std::shared_lock lock(state_);
        active = protection_ && !rules_.empty();
        if (active && !change.to.empty()) {
            if (indexFolders_.covers(change.to))
                roots.push_back(change.to);
            else  // a folder above an item's folder moved into place: walk the item's folder
                roots = indexFolders_.below(change.to);
        }
    }
    bool executableName =
        !change.directory && !change.toName.empty() && isExecutableName(change.toName);
    if (roots.empty() && !executableName) {
        if (active && !change.from.empty()) {
            std::unique_lock lock(state_);
            index_.removeTree(change.from);
        }
        return;
    }

    // Nothing is cached while the index and the marks change: see KernelFilter. Only the
    // marks of what moved are dropped, file by file as the walk meets them.
    CacheChange cacheChange(filter_);
    ProtectedIndex added;
    bool complete = true;
    {
        std::shared_lock lock(state_);
        size_t budget = settings_.walkBudget;
        for (const std::string& root : roots) {
            if (root == change.to) {
                complete = indexTree(root, added, budget, true) && complete;
                continue;
            }
            for (const std::string& spelling : walker_.resolveNoCase(root, budget))
                complete = indexTree(spelling, added, budget, true) && complete;
            complete = complete && budget > 0;
        }
    }
    {
        std::unique_lock lock(state_);
        if (!change.from.empty())
            index_.removeTree(change.from);
        index_.addAll(added);
    }
    if (!complete) {
        // Too much moved to visit it all: files the walk did not reach may carry passes, and
        // only dropping every pass is sure to reach them.
        filter_.flushCache();
        events_.add("vestrald", "INDEX", change.to,
                    "INCOMPLETE: MORE THAN " + std::to_string(settings_.walkBudget) +
                        " FILES MOVED, EVERY CACHED PASS DROPPED");
    }
    // A file that took an executable name loses a pass cached under its old name.
    if (executableName && change.toFolderFd >= 0)
        filter_.forget(change.toFolderFd, change.toName);
    else if (executableName)
        filter_.flushCache();
}

std::vector<std::string> FilterDriver::otherProtectedNames(
    const std::string& path, const std::optional<FileFacts>& file,
    const std::function<std::optional<FileFacts>(const std::string&)>& lookUp) {
    std::vector<std::string> names;
    if (!file)
        return names;
    {
        std::shared_lock lock(state_);
        if (!protection_ || index_.size() == 0)
            return names;
        for (const std::string& name : index_.namesOf(file->key)) {
            if (name != path)
                names.push_back(name);
        }
    }
    if (names.empty())
        return names;
    // An entry whose name leads elsewhere now is stale (the name was removed or reused and no
    // event told us yet): forget it, and judge the open without it.
    std::vector<std::string> stale;
    std::erase_if(names, [&](const std::string& name) {
        auto named = lookUp ? lookUp(name) : std::nullopt;
        bool confirmed = named && named->key == file->key;
        if (!confirmed)
            stale.push_back(name);
        return !confirmed;
    });
    if (!stale.empty()) {
        std::unique_lock lock(state_);
        for (const std::string& name : stale)
            index_.removeName(name, file->key);
    }
    return names;
}

bool FilterDriver::coversLocked(const std::string& path, const std::vector<std::string>& otherNames,
                                std::vector<uint32_t>& covering) const {
    covering.clear();
    if (!protection_)
        return false;
    rules_.coveringItems(path, covering);
    return !covering.empty() ||
           std::any_of(otherNames.begin(), otherNames.end(),
                       [&](const std::string& name) { return rules_.coversPath(name); });
}

int FilterDriver::refusingItemLocked(
    const std::vector<uint32_t>& covering, const std::vector<std::string>& otherNames,
    const std::string& programPath,
    const std::function<bool(const std::string& programPath)>& sameExecutable,
    std::string& askedPath) const {
    // A permitted path is confirmed once, and only when its text names the opener's.
    std::optional<bool> confirmed;
    SameExecutable confirm = [&](std::string_view permittedPath) {
        if (!confirmed)
            confirmed = !sameExecutable || sameExecutable(std::string(permittedPath));
        return *confirmed;
    };
    int refusing = rules_.firstRefusing(covering, programPath, &confirm);
    for (size_t i = 0; protection_ && refusing < 0 && i < otherNames.size(); ++i) {
        refusing = rules_.findRefusingItem(otherNames[i], programPath, nullptr, &confirm);
        if (refusing >= 0)
            askedPath = otherNames[i];
    }
    return refusing;
}

namespace {

// Why executable protection looks at an open.
enum class ExecutableKind {
    None,
    Name,       // an executable's name (.exe, .com, .bat, .dll)
    Program,    // an existing program: an execute bit, ELF or script content
    FreshFile,  // an empty file born a moment ago: the open may be the creation of a program
};

ExecutableKind executableKind(const OpenEvent& event) {
    if (isExecutableName(event.path))
        return ExecutableKind::Name;
    if (!event.file || !event.file->regular)
        return ExecutableKind::None;
    const FileFacts& file = *event.file;
    if (file.mode & 0111)
        return ExecutableKind::Program;
    if (file.size == 0) {
        // Only a creation can make it a program now; whether this open created it, and with
        // which mode, the opener's call tells.
        return file.links == 1 && bornAround(file, event.now) ? ExecutableKind::FreshFile
                                                              : ExecutableKind::None;
    }
    std::string head = event.readHead ? event.readHead() : std::string();
    return isExecutableFile(file, head) ? ExecutableKind::Program : ExecutableKind::None;
}

}  // namespace

OpenVerdict FilterDriver::onOpen(OpenEvent& event) {
    std::vector<std::string> otherNames = otherProtectedNames(event.path, event.file, event.lookUp);
    HeldOperation operation;
    std::string askedPath = event.path;
    std::string programName;
    ExecutableKind executable = ExecutableKind::None;
    bool covered = false;
    {
        std::shared_lock lock(state_);
        thread_local std::vector<uint32_t> covering;  // the items covering the opened path
        covered = coversLocked(event.path, otherNames, covering);
        if (executableProtection_)
            executable = executableKind(event);
        // Whoever opens a file that no item covers and that is no executable file, it passes:
        // the opener's program is not even read.
        if (!covered && executable == ExecutableKind::None)
            return OpenVerdict::AllowAndCache;
        if (event.programPath.empty() && event.readProgram)
            event.programPath = event.readProgram();
        programName = baseName(event.programPath);
        // The same file under its protected names: judged as an open of those.
        int refusing = refusingItemLocked(covering, otherNames, event.programPath,
                                          event.sameExecutable, askedPath);
        if (refusing < 0 && executable == ExecutableKind::None)
            return OpenVerdict::Allow;
        if (refusing >= 0) {
            operation.itemName = rules_.items()[static_cast<size_t>(refusing)].name;
            operation.itemPrograms = rules_.items()[static_cast<size_t>(refusing)].programs;
        }
    }
    // Only an open that would be held asks who the opener is: the daemon, the engine and the
    // prompt it starts pass unasked.
    if (event.isExempt && event.isExempt(event.programPath))
        return OpenVerdict::Allow;
    OpenCall call = event.readIntent ? event.readIntent() : OpenCall();
    operation.intent = call.intent;
    // Reading or running an executable file is no concern of executable protection; an open
    // whose flags cannot be read or trusted is treated as a write (asked rather than let
    // through). Such a file is never cached: its next open may write it.
    if (operation.itemName.empty() && operation.intent == OpenIntent::Read)
        return OpenVerdict::Allow;

    operation.opener = event.readOpener ? event.readOpener() : Opener{};
    // Root installs and updates programs as a matter of course (the package manager, ldconfig,
    // initramfs and unit generators), and a root process could stop the filter anyway: programs
    // known by their mode or content are asked about only for other users. The executable names
    // stay guarded for everyone.
    if (operation.itemName.empty() && operation.opener.pid > 0 && operation.opener.uid == 0 &&
        (executable == ExecutableKind::Program || executable == ExecutableKind::FreshFile))
        return OpenVerdict::Allow;
    // Flags from registers say whether the open may create (and exclusively); without them
    // only a birth time proves the file new.
    bool mayCreate =
        operation.intent == OpenIntent::Create || operation.intent == OpenIntent::Unknown;
    Creation creation = call.intent == OpenIntent::Unknown ? Creation::Unknown
                        : call.exclusive                   ? Creation::Exclusive
                                                           : Creation::Flags;
    operation.createdByOpen = mayCreate && event.file &&
                              provablyNew(*event.file, event.now, operation.opener.fsUid, creation);
    // A fresh empty file is an executable's creation only when this open made it with a mode
    // that asks for an execute bit (or a mode that cannot be read).
    if (executable == ExecutableKind::FreshFile &&
        !(operation.createdByOpen && call.executableMode)) {
        if (operation.itemName.empty())
            return covered ? OpenVerdict::Allow : OpenVerdict::AllowAndCache;
    }

    operation.event = std::move(event.event);
    operation.filePath = std::move(askedPath);
    operation.openedPath = std::move(event.path);
    operation.programPath = std::move(event.programPath);
    operation.programName = std::move(programName);
    operation.heldAt = event.at;

    std::optional<bool> remembered;
    {
        std::shared_lock lock(state_);
        remembered = memory_.recall(operation.programPath, operation.itemName, operation.filePath);
    }
    std::vector<Outcome> outcomes;
    if (remembered) {
        outcomes.push_back({std::move(operation), *remembered,
                            *remembered ? "ALLOW REMEMBERED" : "DENY REMEMBERED"});
    } else {
        outcomes = questions_.hold(std::move(operation));
        if (outcomes.empty() && questionWaiting_)
            questionWaiting_();
    }
    settle(std::move(outcomes));
    return OpenVerdict::Taken;
}

TruncateDecision FilterDriver::judgeTruncate(TruncateEvent& event) {
    std::vector<std::string> otherNames = otherProtectedNames(event.path, event.file, event.lookUp);
    thread_local std::vector<uint32_t> covering;  // the items covering the reported path
    {
        std::shared_lock lock(state_);
        if (!coversLocked(event.path, otherNames, covering))
            return {TruncateVerdict::AllowAndRelease, {}, {}};
    }
    // Reads and writes through descriptors (and ftruncate) come here too: their opens were
    // judged when they were made. The call and the program are read without the lock (the
    // call may take a moment to show).
    TruncateDecision decision;
    if (event.isTruncate && !event.isTruncate())
        return decision;
    if (event.programPath.empty() && event.readProgram)
        event.programPath = event.readProgram();
    {
        std::shared_lock lock(state_);
        // Under the lock again: the indices in `covering` are only good for the rules they
        // came from.
        if (!coversLocked(event.path, otherNames, covering))
            return decision;  // the rules changed meanwhile: released on a later access
        decision.filePath = event.path;
        int refusing = refusingItemLocked(covering, otherNames, event.programPath,
                                          event.sameExecutable, decision.filePath);
        if (refusing < 0)
            return decision;
        const std::string& itemName = rules_.items()[static_cast<size_t>(refusing)].name;
        if (memory_.recall(event.programPath, itemName, decision.filePath).value_or(false))
            return decision;
    }
    // Only a truncate that would be refused asks who the caller is.
    if (event.isExempt && event.isExempt(event.programPath))
        return decision;
    decision.verdict = TruncateVerdict::Refuse;
    decision.programName = std::string(baseName(event.programPath));
    return decision;
}

void FilterDriver::truncateRefused(const TruncateDecision& decision) {
    events_.add(decision.programName, operationWord(OpenIntent::Write), decision.filePath,
                "DENY TRUNCATE");
}

void FilterDriver::settle(std::vector<Outcome> outcomes) {
    // A refused creation's empty file goes before the answer: once its open fails, the opener
    // must find no file under that name (touch would set the times of the name and succeed).
    // The removal acts on descriptors only and never waits for an opener.
    for (Outcome& outcome : outcomes) {
        if (!outcome.allow && outcome.operation.createdByOpen)
            removeCreatedFile(outcome.operation.event.fd(), outcome.operation.openedPath);
    }
    // Then answer: nothing below may delay an opener, and a log reader may be one of them.
    for (Outcome& outcome : outcomes)
        outcome.operation.event.answer(outcome.allow);
    for (Outcome& outcome : outcomes) {
        HeldOperation& operation = outcome.operation;
        operation.event.reset();
        events_.add(operation.programName, operationWord(operation.intent), operation.filePath,
                    outcome.reason);
    }
}

std::optional<SteadyClock::time_point> FilterDriver::expire(SteadyClock::time_point now) {
    settle(questions_.expire(now));
    return questions_.nextDeadline();
}

void FilterDriver::noteOverflow(uint64_t total) {
    events_.add("vestrald", "OVERFLOW", "",
                "OPENS PASSED UNCHECKED, KERNEL QUEUE OVERFLOWS: " + std::to_string(total));
}

void FilterDriver::denyAll(const std::string& reason) {
    settle(questions_.denyAll(reason));
}

void FilterDriver::engineIsLocked(uint64_t connectionId, pid_t pid) {
    engineConnection_ = connectionId;
    if (engineChanged_)
        engineChanged_(pid);
}

void FilterDriver::connectionClosed(const Connection& connection) {
    if (connection.device != Device::Control)
        return;
    std::vector<Outcome> denied;
    {
        std::lock_guard lock(engineMutex_);
        denied = questions_.ownerGone(connection.id, "DENY ENGINE GONE");
        if (engineConnection_ == connection.id)
            engineIsLocked(0, 0);
    }
    settle(std::move(denied));
}

}  // namespace vestrald
