/*
 * Derives record values from an event's decoded texts and copies texts into fixed, zero-padded
 * fields.
 */
#include "event_fields.h"

#include <cstring>

namespace engine {

OperationKind operationKind(std::string_view operationText) {
    static constexpr std::string_view kWords[] = {"CREATE", "READ", "WRITE", "CLOSE"};
    for (size_t i = 0; i < std::size(kWords); ++i) {
        // The list order decides, not the position in the text: "READ_WRITE" matches READ first
        // and gives 2.
        if (operationText.find(kWords[i]) != std::string_view::npos)
            return static_cast<OperationKind>(OperationCreate + i);
    }
    return OperationOther;
}

int32_t allowedFromResult(std::string_view resultText) {
    return resultText.find("DENY") != std::string_view::npos ? 0 : 1;
}

EventClass classifyEvent(std::string_view /*path*/, std::string_view /*process*/,
                         std::string_view& itemName, std::string_view& itemPrograms) {
    itemName = {};
    itemPrograms = {};
    return EventClass::Warning;
}

void copyField(char* field, size_t width, std::string_view text) {
    if (width == 0)
        return;
    size_t length = text.size();
    if (length > width - 1) {
        // For example, width 4 with "abé" (a, b, 0xC3, 0xA9): length becomes 3, but text[3] is a
        // continuation byte, so length drops to 2. The field then holds "ab" followed by two zero
        // bytes.
        length = width - 1;
        // Back off continuation bytes (10xxxxxx) so the cut falls between two characters; a
        // character has at most three of them.
        for (int i = 0;
             i < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++i)
            --length;
    }
    if (length > 0)
        std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, width - length);
}

}  // namespace engine
