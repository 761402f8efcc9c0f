// One text field of an event entry ("process<TAB>operation<TAB>path<TAB>result"), as the driver
// writes it and the engine reads it back. Names of programs and files travel unchanged: a field
// holds any bytes but NUL (which no name can hold), so only the two bytes that would break the
// format are written as escapes: a TAB as "\t" (it would end the field) and a backslash as "\\"
// (so that a name's own "\t" stays two characters). Line breaks and every other byte go as they
// are; whoever writes a name out escapes it for its own medium.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends `field` to an entry's text, escaped.
inline void appendEntryField(std::string& text, std::string_view field) {
    for (char c : field) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\t')
            text += "\\t";
        else
            text += c;
    }
}

// The field's own bytes from its text in an entry. A backslash before anything but 't' or a
// backslash (a driver that did not escape) is kept as it stands.
inline std::string decodeEntryField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == '\\')) {
            field += text[i + 1] == 't' ? '\t' : '\\';
            ++i;
        } else {
            field += text[i];
        }
    }
    return field;
}

}  // namespace platform
