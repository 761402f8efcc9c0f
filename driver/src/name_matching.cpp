#include "name_matching.h"

#include <array>

#include "platform/ascii_text.h"

namespace vestrald {

namespace {

// The matching rules, once for names compared without regard to case and once for names that
// are both upper-cased already (the compiled table): the same code, so both agree by construction.
template <bool kFoldCase>
bool sameByte(char a, char b) {
    if constexpr (kFoldCase)
        return platform::upperAscii(a) == platform::upperAscii(b);
    return a == b;
}

template <bool kFoldCase>
bool matchWildcard(std::string_view pattern, std::string_view text) {
    // Greedy matching with one back-track point: linear for patterns without '*', and never
    // worse than pattern x text, so a hostile table cannot stall the filter.
    size_t p = 0, t = 0;
    size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && sameByte<kFoldCase>(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

template <bool kFoldCase>
bool coversPath(std::string_view itemName, std::string_view path) {
    while (itemName.size() > 1 && itemName.back() == '/')
        itemName.remove_suffix(1);
    if (itemName.empty())
        return false;
    if (itemName == "/")
        return !path.empty() && path.front() == '/';
    if (matchWildcard<kFoldCase>(itemName, path))
        return true;
    // A folder item covers each path below it: try the item against every parent of the path.
    for (size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (matchWildcard<kFoldCase>(itemName, path.substr(0, slash)))
            return true;
    }
    return false;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text) {
    return matchWildcard<true>(pattern, text);
}

bool itemCoversPath(std::string_view itemName, std::string_view path) {
    return coversPath<true>(itemName, path);
}

bool upperItemCoversUpperPath(std::string_view upperItemName, std::string_view upperPath) {
    return coversPath<false>(upperItemName, upperPath);
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isExecutableName(std::string_view path) {
    static constexpr std::array<std::string_view, 4> kExtensions = {".EXE", ".COM", ".BAT", ".DLL"};
    std::string_view name = baseName(path);
    if (name.size() < 4)
        return false;
    std::string_view tail = name.substr(name.size() - 4);
    for (std::string_view extension : kExtensions) {
        if (equalsNoCase(tail, extension))
            return true;
    }
    return false;
}

}  // namespace vestrald
