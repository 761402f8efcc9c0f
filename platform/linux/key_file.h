// Desktop-entry style files (desktop entries, mimeapps.list, mimeinfo.cache): "[Group]" lines
// open a group, "Key=Value" lines give values, lines starting with '#' are comments. Keys and
// group names compare exactly; blanks around the '=' are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

class KeyFile {
  public:
    // Larger files are not read: no file that the lookups read comes near it.
    static constexpr size_t kMaxFileSize = 8u << 20;

    // The parsed file; nothing when it is missing, unreadable, not a regular file or too large.
    static std::optional<KeyFile> read(const std::string& path);
    static KeyFile parse(std::string_view text);

    // The value of the first `key` line of the first `group`, without the blanks around it
    // (escapes left as written); nothing when either is missing.
    std::optional<std::string> value(std::string_view group, std::string_view key) const;

  private:
    struct Entry {
        std::string group, key, value;
    };
    std::vector<Entry> entries_;
};

// A list value: the texts between ';' ("a.desktop;b.desktop;"), empty ones left out.
std::vector<std::string> splitList(std::string_view value);

}  // namespace platform::detail
