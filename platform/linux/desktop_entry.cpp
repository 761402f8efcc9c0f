/*
 * Finds an application's desktop entry file by its id across the data folders and returns its Exec
 * value with escapes resolved. findEntryFile tries the id as a plain file name first, then splits
 * it at each dash into a subfolder and a rest and recurses. desktopEntryCommand walks dataFolders
 * in order and decides on the first file found.
 */
#include "desktop_entry.h"

#include <filesystem>

#include "key_file.h"
#include "mime_database.h"

namespace platform::detail {

namespace {

constexpr char kEntryGroup[] = "Desktop Entry";

// The file that `id` names under `folder`: "a-b.desktop" is folder/a-b.desktop, or else
// folder/a/b.desktop (and so on for every '-').
std::optional<std::string> findEntryFile(const std::filesystem::path& folder, std::string_view id,
                                         int depth = 0) {
    std::error_code error;
    std::filesystem::path direct = folder / std::string(id);
    if (std::filesystem::is_regular_file(direct, error))
        return direct.string();
    // Recursion stops after eight subfolder levels.
    if (depth >= 8)
        return std::nullopt;
    // Example: "a-b-c.desktop" tries folder/a-b-c.desktop, then "b-c.desktop" inside folder/a,
    // then "c.desktop" inside folder/a-b. A dash at position 0 is skipped because the empty prefix
    // names no folder.
    for (size_t dash = id.find('-'); dash != std::string_view::npos;
         dash = id.find('-', dash + 1)) {
        std::filesystem::path sub = folder / std::string(id.substr(0, dash));
        if (dash > 0 && std::filesystem::is_directory(sub, error)) {
            if (auto found = findEntryFile(sub, id.substr(dash + 1), depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string unescapeDesktopValue(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            // An unknown escape keeps both characters, so "\x" stays "\x".
            default:
                text += '\\';
                text += value[i];
        }
    }
    return text;
}

std::optional<std::string> desktopEntryCommand(std::string_view desktopId, const XdgDirs& dirs) {
    // An id is a file name: it never leaves the applications folders.
    if (desktopId.empty() || desktopId.find('/') != std::string_view::npos ||
        desktopId.front() == '.') {
        return std::nullopt;
    }
    for (const std::string& folder : dataFolders(dirs)) {
        auto file = findEntryFile(std::filesystem::path(folder) / "applications", desktopId);
        if (!file)
            continue;
        // The first file found is the entry, even when it hides the application.
        auto entry = KeyFile::read(*file);
        // An unreadable entry or Hidden=true ends the search; later folders are not consulted.
        if (!entry || entry->value(kEntryGroup, "Hidden").value_or("") == "true")
            return std::nullopt;
        auto exec = entry->value(kEntryGroup, "Exec");
        if (!exec || exec->empty())
            return std::nullopt;
        return unescapeDesktopValue(*exec);
    }
    return std::nullopt;
}

}  // namespace platform::detail
