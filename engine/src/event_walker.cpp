/*
 * Reads one entry at a given offset of an event read, checking every bound first, and splits its
 * text into its first four fields.
 */
#include "event_walker.h"

#include <cstring>

namespace engine {

std::optional<EventEntryView> readEventEntry(std::span<const uint8_t> bytes, size_t offset,
                                             size_t& next) {
    // At least one byte, the text's NUL, must follow the header. An offset past the end is refused
    // as well, since next can land beyond the buffer.
    if (offset > bytes.size() || bytes.size() - offset <= kEntryHeaderSize)
        return std::nullopt;
    const uint8_t* entry = bytes.data() + offset;
    const size_t room = bytes.size() - offset - kEntryHeaderSize;
    const void* nul = std::memchr(entry + kEntryHeaderSize, 0, room);
    if (!nul)
        return std::nullopt;  // the text runs past the bytes given

    EventEntryView view;
    // The header word in bytes 0 to 3 is not read. memcpy copies the tag and the FILETIME without
    // relying on their alignment.
    std::memcpy(&view.tag, entry + 4, sizeof(view.tag));
    std::memcpy(&view.fileTime, entry + 8, sizeof(view.fileTime));
    const char* text = reinterpret_cast<const char*>(entry + kEntryHeaderSize);
    view.text = std::string_view(text, static_cast<size_t>(static_cast<const char*>(nul) - text));
    // (len + 4) & ~3 is len plus the NUL, rounded up to a multiple of 4. For example, len 5 gives
    // 8 and len 3 gives 4, so next is offset + 24 or offset + 20.
    next = offset + kEntryHeaderSize + ((view.text.size() + 4) & ~size_t{3});

    std::string_view rest = view.text;
    for (size_t field = 0; field < view.fields.size(); ++field) {
        size_t tab = rest.find('\t');
        view.fields[field] = rest.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        rest.remove_prefix(tab + 1);
    }
    return view;
}

}  // namespace engine
