// Stand-ins for the access-request thread's pieces: an in-process prompt that answers as scripted
// (and can hold a question open), a scheduler that only records what it is given, a debug output
// that keeps every text, and access questions built from strings.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access_prompt.h"
#include "delayed_tasks.h"
#include "vestral.h"

namespace accesstest {

constexpr auto kLong = std::chrono::seconds(20);  // a bound that only a fault reaches

// A question as the driver puts it; the driver's own fields carry a pattern, so that a reply
// that changed them shows.
inline AccessQuestion makeQuestion(const std::string& path, const std::string& process,
                                   const std::string& itemName, const std::string& permitted) {
    AccessQuestion question{};
    std::memcpy(question.FilePath, path.data(), std::min(path.size(), sizeof(question.FilePath)));
    std::memcpy(question.Process, process.data(),
                std::min(process.size(), sizeof(question.Process)));
    std::memcpy(question.ItemName, itemName.data(),
                std::min(itemName.size(), sizeof(question.ItemName)));
    std::memcpy(question.ItemPrograms, permitted.data(),
                std::min(permitted.size(), sizeof(question.ItemPrograms)));
    for (size_t i = 0; i < sizeof(question.Reserved1); ++i)
        question.Reserved1[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < sizeof(question.Reserved2); ++i)
        question.Reserved2[i] = static_cast<uint8_t>(i * 7);
    question.Valid = 1;
    return question;
}

inline bool sameBytes(const AccessQuestion& a, const AccessQuestion& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Answers every question with `outcome`; with `hold` set, keeps each question open until
// release() (or a test's end).
class ScriptedPrompt : public engine::AccessPrompt {
  public:
    std::optional<engine::PromptOutcome> ask(const engine::PromptQuestion& question) override {
        std::unique_lock lock(mutex_);
        asked_.push_back(question);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_ || released_; });
        if (throws_)
            throw std::runtime_error("prompt failed");
        return outcome_;
    }

    void answer(std::optional<engine::PromptOutcome> outcome) {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
        released_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void throwOnAsk() {
        std::lock_guard lock(mutex_);
        throws_ = true;
    }
    // Waits until `n` questions were asked in all.
    bool waitAsked(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLong, [&] { return asked_.size() >= n; });
    }
    std::vector<engine::PromptQuestion> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<engine::PromptOutcome> outcome_;
    std::vector<engine::PromptQuestion> asked_;
    bool hold_ = false, released_ = false, throws_ = false;
};

// Keeps every task with its delay; runs them only when told.
class RecordingScheduler : public engine::Scheduler {
  public:
    struct Entry {
        std::chrono::milliseconds delay;
        Task task;
    };
    void schedule(std::chrono::milliseconds delay, Task task) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({delay, std::move(task)});
        changed_.notify_all();
    }
    void drain() override {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (entries_.empty())
                    return;
                task = std::move(entries_.front().task);
                entries_.pop_front();
            }
            task();
        }
    }
    // Waits for `n` tasks not yet taken; false after a long while.
    bool waitFor(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLong, [&] { return entries_.size() >= n; });
    }
    std::deque<Entry> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }
    size_t pending() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> entries_;
};

class DebugLog {
  public:
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view text) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
            changed_.notify_all();
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    size_t count(const std::string& text) {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(texts_.begin(), texts_.end(), text));
    }
    bool waitCount(const std::string& text, size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLong, [&] {
            return static_cast<size_t>(std::count(texts_.begin(), texts_.end(), text)) >= n;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

}  // namespace accesstest
