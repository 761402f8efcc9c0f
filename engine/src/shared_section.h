// The data that every process loading the engine shares: a log slot and a warning slot (each one
// EventRecord), the GUI window handle and the pop-ups-hidden flag, in a fixed 4609-byte layout.
// SharedSection is a typed view of such a block and owns nothing; sharedSection() is the
// process-wide one, mapped on first use from the shared memory object and never unmapped.
//
// The section has no lock. Slot copies go through a sequence counter kept in the layout's filler
// word (offset 2300): a writer makes it odd, copies, makes it even; a reader copies between two
// equal even readings. So a reader in another process never takes a half-written slot for a
// whole one. Every wait is bounded, because any process of the group may write the counter: a
// writer that finds it odd for too long (its owner stopped or died mid-copy) goes ahead, and a
// reader that cannot get a steady copy in time gets an empty record instead of a torn one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "vestral.h"

namespace engine {

struct SharedLayout {
    EventRecord logSlot;    // written by FM_SetDataLog (and a Log event)
    uint32_t slotSequence;  // the filler between the slots: the slots' sequence counter
    EventRecord warnSlot;   // written by FM_SetDataWarn and the dispatch of a denied warning
    uint32_t guiWindow;     // 0: none
    uint8_t popupsHidden;   // 0: ask the user
};

inline constexpr size_t kSharedSectionSize = 4609;  // bytes used, as every process maps them
static_assert(offsetof(SharedLayout, logSlot) == 0);
static_assert(offsetof(SharedLayout, slotSequence) == 2300);
static_assert(offsetof(SharedLayout, warnSlot) == 2304);
static_assert(offsetof(SharedLayout, guiWindow) == 4604);
static_assert(offsetof(SharedLayout, popupsHidden) == 4608);
static_assert(offsetof(SharedLayout, popupsHidden) + 1 == kSharedSectionSize);
static_assert(alignof(SharedLayout) == 4 && sizeof(EventRecord) % 4 == 0);

inline constexpr char kSharedSectionName[] = "/vestral-togui";
inline constexpr char kSharedSectionGroup[] = "corvantis";

class SharedSection {
  public:
    // `block`: at least kSharedSectionSize bytes, 4-byte aligned, shared or not.
    explicit SharedSection(void* block);

    uint32_t guiWindow() const;
    void setGuiWindow(uint32_t window);
    uint8_t popupsHidden() const;
    void setPopupsHidden(uint8_t hidden);

    void writeWarnSlot(const EventRecord& record);
    void writeLogSlot(const EventRecord& record);
    // A whole copy of the slot; an empty record when no steady copy came within `patience`.
    // True when the copy is the slot's.
    bool readWarnSlot(EventRecord& out, std::chrono::milliseconds patience = kReaderPatience) const;
    bool readLogSlot(EventRecord& out, std::chrono::milliseconds patience = kReaderPatience) const;

    static constexpr std::chrono::milliseconds kReaderPatience{1000};
    static constexpr std::chrono::milliseconds kWriterPatience{20};

  private:
    void write(size_t offset, const EventRecord& record);
    bool read(size_t offset, EventRecord& out, std::chrono::milliseconds patience) const;

    unsigned char* const block_;
};

// The process's section: the shared memory object (named $CORVANTIS_SHARED_NAME, else
// kSharedSectionName). A root process (the service) makes it its own: whatever else holds the
// name is removed, and the event log says so. Every other process (the panel) only opens the
// object when it is root's, and keeps a private block while it cannot (said once in the debug
// output), looking for the object again at most once a second. Never fails, never destroyed.
SharedSection& sharedSection();

// Whether questions are answered DenyOnce without asking (the pop-ups-hidden flag).
inline bool popupsHidden() {
    return sharedSection().popupsHidden() != 0;
}

}  // namespace engine
