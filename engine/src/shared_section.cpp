#include "shared_section.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/shared_memory.h"
#include "platform/system_error.h"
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

SharedSection& sharedSection() {
    // Never destroyed: engine threads may still publish while the process ends.
    static SharedSection* const section = [] {
        const std::string name = platform::sharedMemoryName(kSharedSectionName);
        int error = 0;
        std::unique_ptr<platform::SharedMemory> memory =
            platform::SharedMemory::open(name, kSharedSectionSize, kSharedSectionGroup, &error);
        if (!memory) {
            platform::debugOutput("Corvantis: shared data " + name + " not available (" +
                                  platform::systemErrorText(error) +
                                  "); this process keeps its own copy\n");
            memory = platform::SharedMemory::privateBlock(kSharedSectionSize);
        }
        if (!memory) {
            alignas(8) static unsigned char fallback[kSharedSectionSize + 3];
            return new SharedSection(fallback);
        }
        // Kept reachable (and mapped) until the process ends.
        static platform::SharedMemory* const held = memory.release();
        return new SharedSection(held->data());
    }();
    return *section;
}

}  // namespace engine
