/*
 * Escapes names for texts made of lines. escapeLogText rewrites each byte on its own.
 * escapeLogTextWithin first escapes the whole text, and only when that is too long does it rebuild
 * a prefix unit by unit, so the cut never splits an escape or a UTF-8 character.
 */
#include "escaped_text.h"

#include <cstdio>

namespace engine {

std::string escapeLogText(std::string_view text) {
    std::string out;
    // The result is never shorter than the input, because each byte becomes one to four output
    // bytes.
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Bytes 0x80 and up fall through to the else branch and are kept, so UTF-8 text
                // passes unchanged.
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[5];
                    // Four characters and the NUL fill the five bytes; byte 0x01, for example,
                    // becomes \x01.
                    std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string escapeLogTextWithin(std::string_view text, size_t limit) {
    std::string whole = escapeLogText(text);
    if (whole.size() <= limit)
        return whole;
    constexpr std::string_view kCut = "...";
    // For example, take limit 10 with "abc", LF, "defgh". The whole escape "abc\ndefgh" is 11
    // bytes, so room is 7. The units a, b, c, \n, d, e fill those 7 bytes, f would make 8, and the
    // result "abc\nde..." is exactly 10 bytes.
    const size_t room = limit > kCut.size() ? limit - kCut.size() : 0;
    std::string out;
    // One unit at a time: a UTF-8 lead byte with its continuation bytes, or a single byte.
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        if (static_cast<unsigned char>(text[at]) >= 0xC0) {
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
        }
        const std::string unit = escapeLogText(text.substr(at, end - at));
        if (out.size() + unit.size() > room)
            break;
        out += unit;
        at = end;
    }
    out += kCut;
    return out;
}

}  // namespace engine
