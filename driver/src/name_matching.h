// Name comparisons of the filter: item names and program names (entries without '/') are
// compared without regard to ASCII case (names are kept as the user wrote them; bytes 0x80-0xFF
// compare as they are). Entries by path compare exactly (item_rules.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii_text.h"

namespace vestrald {

using platform::upperAscii;
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return platform::equalsIgnoringCase(a, b);
}

// True when `text` matches `pattern`, where '*' stands for any run of bytes ('/' included).
bool wildcardMatch(std::string_view pattern, std::string_view text);

// True when `path` is the item itself or lies below it. The item may end in '/', hold '*'
// wildcards or end in '*'; a folder item covers everything under it.
bool itemCoversPath(std::string_view itemName, std::string_view path);
// itemCoversPath for an item name and a path that are both upper-cased already: bytes compare
// exactly, which saves folding every byte at every comparison.
bool upperItemCoversUpperPath(std::string_view upperItemName, std::string_view upperPath);

// The last component of a path ("/usr/bin/vim" -> "vim").
std::string_view baseName(std::string_view path);

// True for the executable file names the filter guards: .exe, .com, .bat, .dll in any case.
bool isExecutableName(std::string_view path);

}  // namespace vestrald
