/*
 * Finds the content type registered for a dotted extension in a table whose lines name a type
 * followed by its extensions, with '#' starting a comment.
 */
#include "platform/mime_types.h"

#include <fstream>
#include <sstream>
#include "platform/ascii_text.h"

namespace platform {
namespace {

constexpr size_t kMaxContentType = 259;  // the registry value holds at most 260 bytes with its NUL

}  // namespace

std::optional<std::string> registeredContentType(std::string_view key,
                                                 const std::string& tableFile) {
    // Needs a dot and at least one character after it: ".png" is looked up as "png".
    if (key.size() < 2 || key.front() != '.')
        return std::nullopt;
    std::string_view extension = key.substr(1);
    std::ifstream table(tableFile);
    if (!table)
        return std::nullopt;
    std::string line;
    while (std::getline(table, line)) {
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        std::string type;
        if (!(fields >> type))
            continue;
        std::string candidate;
        while (fields >> candidate) {
            if (!equalsIgnoringCase(candidate, extension))
                continue;
            // An over-long type ends the search with nothing rather than going on to later lines.
            if (type.size() > kMaxContentType)
                return std::nullopt;
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace platform
