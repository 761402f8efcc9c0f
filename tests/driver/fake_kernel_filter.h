// A kernel filter that records what the driver asks of it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter_driver.h"

namespace vestrald {

class FakeKernelFilter : public KernelFilter {
  public:
    void configure(uint32_t driveMask, bool active) override {
        std::lock_guard lock(mutex_);
        configured.push_back({driveMask, active});
    }
    void flushCache() override {
        std::lock_guard lock(mutex_);
        ++flushes;
    }
    void beginCacheChange() override {
        std::lock_guard lock(mutex_);
        ++changes;
    }
    void endCacheChange() override {}
    void forget(int, std::string_view name) override {
        std::lock_guard lock(mutex_);
        forgotten.emplace_back(name);
    }
    void answer(int eventFd, bool allow) override {
        if (onAnswer)
            onAnswer(eventFd, allow);
        std::lock_guard lock(mutex_);
        answers[eventFd].push_back(allow);
    }
    void holdTruncates(int, std::string_view name, uint64_t) override {
        std::lock_guard lock(mutex_);
        truncatesHeld.emplace_back(name);
    }
    void releaseAllTruncates() override {
        std::lock_guard lock(mutex_);
        truncatesHeld.clear();
        ++truncateReleases;
    }
    // A descriptor number was handed out anew: forget what its earlier owner got.
    void forget(int fd) {
        std::lock_guard lock(mutex_);
        answers.erase(fd);
    }
    // The answers given to a descriptor (in order).
    std::vector<bool> answersFor(int fd) {
        std::lock_guard lock(mutex_);
        return answers[fd];
    }

    std::function<void(int eventFd, bool allow)> onAnswer;  // called as the answer is given
    std::vector<std::pair<uint32_t, bool>> configured;
    int flushes = 0;
    int changes = 0;
    std::vector<std::string> forgotten;      // names whose cached pass was dropped
    std::vector<std::string> truncatesHeld;  // names whose truncates are held
    int truncateReleases = 0;

  private:
    std::mutex mutex_;
    std::map<int, std::vector<bool>> answers;
};

}  // namespace vestrald
