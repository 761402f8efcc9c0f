// How an event's texts become the values of an EventRecord: the operation kind, the outcome, the
// class, and the bounded copy of a text into a fixed field. Pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "vestral.h"

namespace engine {

// The classifier's verdict; the dispatch depends on it.
enum class EventClass { Log = 0, Object = 1, Warning = 2 };

// The first of "CREATE", "READ", "WRITE", "CLOSE" (in this order, case-sensitive) found in the
// text gives 1 to 4; none gives 5.
OperationKind operationKind(std::string_view operationText);

// 0 when the result text contains "DENY" (case-sensitive), else 1.
int32_t allowedFromResult(std::string_view resultText);

// Warning for every event; both item texts empty.
EventClass classifyEvent(std::string_view path, std::string_view process,
                         std::string_view& itemName, std::string_view& itemPrograms);

// Copies `text` into `field` (`width` bytes, NUL included), cut to width - 1 bytes at the start of
// a UTF-8 character so that no character is split; the rest of the field is zero.
void copyField(char* field, size_t width, std::string_view text);

template <size_t Width>
void copyField(char (&field)[Width], std::string_view text) {
    copyField(field, Width, text);
}

}  // namespace engine
