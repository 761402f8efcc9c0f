/*
 * Finds a name for this machine that other hosts could resolve. localHostName reads the kernel's
 * host name and falls back to "localhost" when it is missing or holds blanks, control or non-ASCII
 * bytes. fullyQualifiedHostName asks the resolver for that name's canonical form and returns the
 * first of canonical and plain name that passes isFullyQualified, or an empty string when neither
 * does.
 */
#include "platform/host_name.h"

#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <string_view>

namespace platform {
namespace {

// Example: "LocalHost.example" fails because its first label lowercases to "localhost";
// "localhosts.example" passes, because only a first label of exactly nine characters is compared.
bool isFullyQualified(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.' ||
        name.find('.') == std::string_view::npos || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    // "localhost.localdomain" and the like name no host that a peer could look up.
    std::string_view first = name.substr(0, name.find('.'));
    if (first.size() != 9)
        return true;
    for (size_t i = 0; i < first.size(); ++i) {
        char c = first[i] >= 'A' && first[i] <= 'Z' ? static_cast<char>(first[i] + 32) : first[i];
        if (c != "localhost"[i])
            return true;
    }
    return false;
}

}  // namespace

std::string localHostName() {
    // The buffer is zeroed and one byte larger than what gethostname may fill, so the text ends in
    // a terminator even when the name is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string result(name);
    for (char c : result) {
        // This catches bytes from 0x80 up whether char is signed (they are negative, so at most '
        // ') or unsigned (above '~').
        if (c <= ' ' || c > '~')
            return "localhost";
    }
    return result;
}

std::string fullyQualifiedHostName() {
    const std::string host = localHostName();
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string canonical;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname)
            canonical = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    if (isFullyQualified(canonical))
        return canonical;
    // A fallback "localhost" has no dot, so it ends here as the empty string.
    return isFullyQualified(host) ? host : std::string();
}

}  // namespace platform
