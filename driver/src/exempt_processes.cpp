/*
 * Tells whether an opening thread belongs to a process the filter must never hold. The checks run
 * from cheapest to dearest: the daemon itself, then the root device holders and the engine, then a
 * "cvprompt" program whose parent chain reaches the engine. Holders are counted per connection
 * under the mutex. Thread and parent lookups go through `ProcessLookup`, which can be replaced.
 */
#include "exempt_processes.h"

#include <vector>

#include "name_matching.h"
#include "process_info.h"

namespace vestrald {

namespace {
constexpr const char* kPromptProgram = "cvprompt";
constexpr int kMaxAncestors = 64;
}  // namespace

ProcessLookup ProcessLookup::system() {
    return {vestrald::isThreadOf, threadGroupOf, parentOf};
}

ExemptProcesses::ExemptProcesses(pid_t self, ProcessLookup lookup)
    : self_(self), lookup_(std::move(lookup)) {}

// Each connection adds one, so a process with two connections stays a holder until both are
// removed.
void ExemptProcesses::addHolder(pid_t pid, uint32_t uid) {
    if (pid <= 0 || uid != 0)
        return;
    std::lock_guard lock(mutex_);
    ++holders_[pid];
}

void ExemptProcesses::setEngine(pid_t pid) {
    std::lock_guard lock(mutex_);
    engine_ = pid > 0 ? pid : 0;
}

void ExemptProcesses::removeHolder(pid_t pid, uint32_t uid) {
    if (uid != 0)
        return;
    std::lock_guard lock(mutex_);
    auto it = holders_.find(pid);
    // Removing an unknown pid does nothing, and the entry goes once its count reaches zero.
    if (it != holders_.end() && --it->second <= 0)
        holders_.erase(it);
}

bool ExemptProcesses::isHolderThread(pid_t tid) const {
    // The pids are copied under the lock and matched after it is released, so the thread lookups
    // never run under `mutex_`.
    std::vector<pid_t> holders;
    {
        std::lock_guard lock(mutex_);
        if (isHolderLocked(tid) || (engine_ != 0 && tid == engine_))
            return true;
        for (const auto& holder : holders_)
            holders.push_back(holder.first);
        if (engine_ != 0)
            holders.push_back(engine_);
    }
    for (pid_t holder : holders) {
        if (lookup_.isThreadOf(holder, tid))
            return true;
    }
    return false;
}

bool ExemptProcesses::isExempt(pid_t tid, const std::string& programPath) const {
    // Every open that reaches the filter passes here: the common answers come from a lookup
    // of the thread in the few exempt processes, not from reading the opener's status.
    if (tid == self_ || lookup_.isThreadOf(self_, tid))
        return true;
    if (isHolderThread(tid))
        return true;
    if (!equalsNoCase(baseName(programPath), kPromptProgram))
        return false;
    pid_t ancestor = lookup_.threadGroup(tid);
    // Only the parents are compared, not the prompt's own process. The walk stops at pid 1, at an
    // unknown parent (0), or after 64 steps.
    for (int depth = 0; ancestor > 1 && depth < kMaxAncestors; ++depth) {
        ancestor = lookup_.parent(ancestor);
        std::lock_guard lock(mutex_);
        if (engine_ != 0 && ancestor == engine_)
            return true;
    }
    return false;
}

}  // namespace vestrald
