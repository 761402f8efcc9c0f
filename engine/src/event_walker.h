// The walk over the bytes of one event read: EventEntry items laid end to end, each a 16-byte
// header (header word, tag, FILETIME), a NUL-terminated text of TAB-separated fields and filler
// to the next multiple of 4. Pure: no state, no system call, nothing written.
//
// The driver is expected to deliver whole entries only; the walk does not rely on it. An entry
// counts only when its header and its text with the NUL lie within the bytes given; the walk
// stops at the first entry that does not, so nothing outside the buffer is ever read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

inline constexpr size_t kEntryHeaderSize = 16;

// One entry, its text and fields viewing the walked bytes.
struct EventEntryView {
    uint32_t tag = 0;
    uint64_t fileTime = 0;  // 100-ns intervals since 1601-01-01 UTC
    std::string_view text;  // without its NUL
    // process, operation, path, result; a missing field is empty, fields after the fourth are
    // left out.
    std::array<std::string_view, 4> fields;
};

// The entry at `offset` when it lies whole within `bytes`; `next` gets the offset where the
// following entry begins (16 + ((len + 4) rounded down to a multiple of 4) further on).
std::optional<EventEntryView> readEventEntry(std::span<const uint8_t> bytes, size_t offset,
                                             size_t& next);

// Calls visit(entry, offset) for each whole entry from the start, in order, and returns how many
// there were. Pass the bytes the read returned, never more than the buffer holds.
template <typename Visit>
size_t walkEventBuffer(std::span<const uint8_t> bytes, Visit&& visit) {
    size_t count = 0;
    for (size_t offset = 0; offset < bytes.size();) {
        size_t next = 0;
        std::optional<EventEntryView> entry = readEventEntry(bytes, offset, next);
        if (!entry)
            break;
        visit(*entry, offset);
        ++count;
        offset = next;
    }
    return count;
}

}  // namespace engine
