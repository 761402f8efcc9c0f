// Text rules of the protected items: blanks, cutting, and the limits of a line of the item
// section. Case is folded with platform/ascii_text.h (ASCII letters only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panel {

// A line of section "protection" ("NAME=PROG1:PROG2:") of this many characters or more ends
// the loading of the list, so no item the panel writes may reach it.
inline constexpr size_t kLongItemLine = 1024;
// The item section is read as the whole lines that fit, each with a terminating zero, into a
// buffer of this many bytes together with a final zero.
inline constexpr size_t kItemSectionBuffer = 65536;
// ProcPath and ProcDesc are read up to this many bytes.
inline constexpr size_t kMaxProgramText = 1023;

// `text` without the blanks (space, tab, line breaks) at both ends.
std::string_view TrimBlanks(std::string_view text);
// The first `maxBytes` bytes of `text`, less a UTF-8 character that would be cut in two.
std::string_view CutText(std::string_view text, size_t maxBytes);

}  // namespace panel
