/*
 * Reads and parses desktop-entry style files into a flat list of group, key and value entries.
 * read checks the file's type and size, loads its bytes and hands them to parse. parse walks the
 * text line by line and tags each entry with the last group header seen. value then searches that
 * list in file order.
 */
#include "key_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::detail {

namespace {

// This strips blanks at both ends and also a trailing '\r', so files with CRLF line ends parse
// like LF ones.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<KeyFile> KeyFile::read(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<size_t>(size));
    // Read at most the limit even if the file grew after the size was taken.
    std::istreambuf_iterator<char> it(in), end;
    // n runs up to kMaxFileSize inclusive, so a file that outgrew the limit yields one byte too
    // many and is refused by the check below.
    for (size_t n = 0; it != end && n <= kMaxFileSize; ++it, ++n)
        text.push_back(*it);
    if (text.size() > kMaxFileSize)
        return std::nullopt;
    return parse(text);
}

KeyFile KeyFile::parse(std::string_view text) {
    KeyFile file;
    std::string group;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = trimmed(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty() || line.front() == '#')
            continue;
        // A header without a closing ']' is skipped and the previous group stays current; entries
        // before any header get an empty group name.
        if (line.front() == '[') {
            if (line.back() == ']')
                group = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        size_t equals = line.find('=');
        // Lines without '=' are dropped. The split is at the first '=', so a value may itself hold
        // '='.
        if (equals == std::string_view::npos)
            continue;
        file.entries_.push_back(Entry{group, std::string(trimmed(line.substr(0, equals))),
                                      std::string(trimmed(line.substr(equals + 1)))});
    }
    return file;
}

std::optional<std::string> KeyFile::value(std::string_view group, std::string_view key) const {
    for (const Entry& entry : entries_) {
        if (entry.group == group && entry.key == key)
            return entry.value;
    }
    return std::nullopt;
}

std::vector<std::string> splitList(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        // Example: " a; ;b;" gives "a" and "b", because blank and empty items are trimmed and
        // skipped.
        size_t semicolon = value.find(';');
        std::string_view item = trimmed(value.substr(0, semicolon));
        if (!item.empty())
            items.emplace_back(item);
        value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
    }
    return items;
}

}  // namespace platform::detail
