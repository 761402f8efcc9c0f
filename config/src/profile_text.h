// Character rules shared by the profile-file code: blanks and ASCII case folding.
#pragma once

#include <string_view>
#include "platform/ascii_text.h"

namespace config::detail {

// Blanks around names and values; LF never occurs inside a line.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Names are compared without regard to the case of ASCII letters; other bytes compare exactly.
using platform::equalsIgnoringCase;

inline bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace config::detail
