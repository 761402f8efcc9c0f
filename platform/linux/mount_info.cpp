/*
 * Parses the kernel's mountinfo text into MountEntry records. Each line is cut into
 * space-separated fields. The lone "-" after the optional fields locates the filesystem type and
 * source, the device field gives major and minor numbers, and octal escapes are decoded in names.
 */
#include "platform/mount_info.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// mountinfo writes space, tab, newline and backslash in names as \ooo.
std::string decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Exactly three octal digits must follow the backslash: "\040" gives 4*8 = 32, a space; a
        // shorter or non-octal run is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + i + 1, text.begin() + i + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            out += static_cast<char>(value & 0xFF);
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        // Runs of spaces make no empty fields.
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

bool parseDevice(std::string_view text, unsigned& major, unsigned& minor) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const char* end = text.data() + text.size();
    auto first = std::from_chars(text.data(), text.data() + colon, major);
    auto second = std::from_chars(text.data() + colon + 1, end, minor);
    // Both numbers must fill their parts exactly: "8:1" gives 8 and 1, while "8:1x" fails.
    return first.ec == std::errc() && first.ptr == text.data() + colon &&
           second.ec == std::errc() && second.ptr == end;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a newline is still taken.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        // id parent major:minor root mount-point options [optional...] - type source super
        std::vector<std::string_view> fields = splitSpaces(line);
        // The search starts at the seventh field, so a "-" among the first six is never the
        // separator; min keeps the start inside a short line.
        auto dash = std::find(fields.begin() + std::min<size_t>(fields.size(), 6), fields.end(),
                              std::string_view("-"));
        // The separator needs the type and source after it; short or malformed lines are skipped.
        if (fields.size() < 6 || dash == fields.end() || std::distance(dash, fields.end()) < 3)
            continue;
        MountEntry entry;
        if (!parseDevice(fields[2], entry.major, entry.minor))
            continue;
        entry.mountPoint = decodeEscapes(fields[4]);
        entry.fsType = decodeEscapes(dash[1]);
        entry.source = decodeEscapes(dash[2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountEntry> readMountInfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return parseMountInfo(text.str());
}

}  // namespace platform
