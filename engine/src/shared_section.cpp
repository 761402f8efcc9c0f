#include "shared_section.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_log.h"
#include "platform/shared_memory.h"
#include "platform/system_error.h"
#include "platform/user_groups.h"
#include "platform/user_output.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kWords = sizeof(EventRecord) / 4;
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free &&
                  std::atomic_ref<uint8_t>::is_always_lock_free,
              "the section's words are shared between processes without a lock");

// A word of the block, reached through an atomic reference: other processes write the block at
// any time, and a plain access would be a data race.
template <typename Word>
std::atomic_ref<Word> wordAt(unsigned char* block, size_t offset) {
    return std::atomic_ref<Word>(*reinterpret_cast<Word*>(block + offset));
}

}  // namespace

SharedSection::SharedSection(void* block) : block_(static_cast<unsigned char*>(block)) {}

uint32_t SharedSection::guiWindow() const {
    return wordAt<uint32_t>(block_, offsetof(SharedLayout, guiWindow)).load();
}

void SharedSection::setGuiWindow(uint32_t window) {
    wordAt<uint32_t>(block_, offsetof(SharedLayout, guiWindow)).store(window);
}

uint8_t SharedSection::popupsHidden() const {
    return wordAt<uint8_t>(block_, offsetof(SharedLayout, popupsHidden)).load();
}

void SharedSection::setPopupsHidden(uint8_t hidden) {
    wordAt<uint8_t>(block_, offsetof(SharedLayout, popupsHidden)).store(hidden);
}

void SharedSection::writeWarnSlot(const EventRecord& record) {
    write(offsetof(SharedLayout, warnSlot), record);
}

void SharedSection::writeLogSlot(const EventRecord& record) {
    write(offsetof(SharedLayout, logSlot), record);
}

bool SharedSection::readWarnSlot(EventRecord& out, std::chrono::milliseconds patience) const {
    return read(offsetof(SharedLayout, warnSlot), out, patience);
}

bool SharedSection::readLogSlot(EventRecord& out, std::chrono::milliseconds patience) const {
    return read(offsetof(SharedLayout, logSlot), out, patience);
}

void SharedSection::write(size_t offset, const EventRecord& record) {
    auto sequence = wordAt<uint32_t>(block_, offsetof(SharedLayout, slotSequence));
    const Clock::time_point deadline = Clock::now() + kWriterPatience;
    uint32_t seen = sequence.load(std::memory_order_relaxed);
    for (;;) {
        if ((seen & 1) == 0) {
            if (sequence.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
                break;
            continue;
        }
        if (Clock::now() >= deadline) {
            // The writer holding it stopped or died mid-copy: take its turn over (still odd).
            if (sequence.compare_exchange_weak(seen, seen + 2, std::memory_order_relaxed)) {
                seen += 1;
                break;
            }
            continue;
        }
        std::this_thread::yield();
        seen = sequence.load(std::memory_order_relaxed);
    }
    // Now odd (seen + 1) before any word of the slot changes.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) {
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + 4 * i, 4);
        wordAt<uint32_t>(block_, offset + 4 * i).store(word, std::memory_order_relaxed);
    }
    sequence.store(seen + 2, std::memory_order_release);
}

bool SharedSection::read(size_t offset, EventRecord& out,
                         std::chrono::milliseconds patience) const {
    auto sequence = wordAt<uint32_t>(block_, offsetof(SharedLayout, slotSequence));
    const Clock::time_point deadline = Clock::now() + patience;
    for (unsigned attempt = 0;; ++attempt) {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            for (size_t i = 0; i < kWords; ++i) {
                uint32_t word =
                    wordAt<uint32_t>(block_, offset + 4 * i).load(std::memory_order_relaxed);
                std::memcpy(reinterpret_cast<unsigned char*>(&out) + 4 * i, &word, 4);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before)
                return true;
        }
        if (attempt % 16 == 15) {
            if (Clock::now() >= deadline)
                break;
            std::this_thread::yield();
        }
    }
    std::memset(&out, 0, sizeof(out));
    return false;
}

namespace {

constexpr char kEventSource[] = "CorvantisSvc";
// How often a process that has only its own copy looks for the shared object again.
constexpr std::chrono::seconds kRetryPeriod{1};

// The service (root) makes the object its own, removing whatever else holds the name and saying
// so in the event log; every other process only opens the service's object.
std::unique_ptr<platform::SharedMemory> mapSharedObject(const std::string& name, int& error) {
    if (!platform::runsAsRoot())
        return platform::SharedMemory::openExisting(name, kSharedSectionSize, &error);
    std::vector<std::string> removed;
    std::unique_ptr<platform::SharedMemory> memory = platform::SharedMemory::create(
        name, kSharedSectionSize, kSharedSectionGroup, &removed, &error);
    for (const std::string& what : removed) {
        const std::string text = "The name of the shared data " + name + " was held by " + what +
                                 "; it was removed and the shared data made anew.";
        platform::writeEventLog(platform::EventType::Warning, kEventSource, text);
        platform::debugOutput("Corvantis: " + text + "\n");
    }
    return memory;
}

class ProcessSection {
  public:
    ProcessSection() : name_(platform::sharedMemoryName(kSharedSectionName)) {
        std::lock_guard lock(mutex_);
        attachLocked();
        if (!current_.load()) {
            platform::debugOutput("Corvantis: shared data " + name_ + " not available (" +
                                  platform::systemErrorText(error_) +
                                  "); this process keeps its own copy\n");
            std::unique_ptr<platform::SharedMemory> own =
                platform::SharedMemory::privateBlock(kSharedSectionSize);
            void* block = own ? own->data() : fallback_;
            held_.push_back(std::move(own));
            sections_.push_back(std::make_unique<SharedSection>(block));
            current_.store(sections_.back().get());
        }
    }

    SharedSection& get() {
        if (shared_.load(std::memory_order_acquire))
            return *current_.load(std::memory_order_acquire);
        std::lock_guard lock(mutex_);
        // Only its own copy so far (the service was not there yet): look again now and then.
        if (!shared_.load() && Clock::now() - lastTry_ >= kRetryPeriod)
            attachLocked();
        return *current_.load();
    }

  private:
    void attachLocked() {
        lastTry_ = Clock::now();
        std::unique_ptr<platform::SharedMemory> memory = mapSharedObject(name_, error_);
        if (!memory)
            return;
        // Sections and mappings stay until the process ends: engine threads may still use a
        // reference to the one they had.
        sections_.push_back(std::make_unique<SharedSection>(memory->data()));
        held_.push_back(std::move(memory));
        current_.store(sections_.back().get(), std::memory_order_release);
        shared_.store(true, std::memory_order_release);
    }

    const std::string name_;
    std::mutex mutex_;
    std::atomic<SharedSection*> current_{nullptr};
    std::atomic<bool> shared_{false};
    Clock::time_point lastTry_{};
    int error_ = 0;
    std::vector<std::unique_ptr<platform::SharedMemory>> held_;
    std::vector<std::unique_ptr<SharedSection>> sections_;
    alignas(8) unsigned char fallback_[kSharedSectionSize + 3] = {};
};

}  // namespace

SharedSection& sharedSection() {
    // Never destroyed: engine threads may still publish while the process ends.
    static ProcessSection* const section = new ProcessSection;
    return section->get();
}

}  // namespace engine
