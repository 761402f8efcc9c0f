/*
 * Reads the desktop session's settings from environment variables, where an empty variable counts
 * as unset. It also keeps the prompt agent's presence word in a small file beside the prompt
 * socket. The word is written atomically with a trailing newline and is read back only when it is
 * one of the four known words.
 */
#include "platform/desktop_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "atomic_file.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string promptSocketPath() {
    return variable("CORVANTIS_PROMPT_SOCKET").value_or(kDefaultPromptSocket);
}

std::optional<std::string> promptProgramOverride() {
    return variable("CORVANTIS_PROMPT");
}

std::string promptPresencePath(const std::string& socketPath) {
    return socketPath + "-agent";
}

bool writePromptPresence(const std::string& path, const std::string& word, int* error) {
    int ignored = 0;
    return detail::writeFileAtomically(path, word + "\n", false, error ? error : &ignored, 0644);
}

std::optional<std::string> readPromptPresence(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at the path, and O_NONBLOCK keeps the open from hanging
    // on a FIFO.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::nullopt;
    char buffer[64];
    ssize_t size = ::read(file.get(), buffer, sizeof(buffer));
    if (size <= 0)
        return std::nullopt;
    std::string word(buffer, static_cast<size_t>(size));
    const size_t end = word.find('\n');
    // Only one read of at most 64 bytes is made. Without a newline in it the file is partial or
    // foreign, and nothing is returned.
    if (end == std::string::npos)
        return std::nullopt;
    word.resize(end);
    for (const char* known :
         {kAgentConnected, kAgentMissing, kAgentNotNeeded, kAgentStoppedConnected})
        if (word == known)
            return word;
    return std::nullopt;
}

void removePromptPresence(const std::string& path) {
    ::unlink(path.c_str());
}

bool hasDisplay() {
    return variable("DISPLAY") || variable("WAYLAND_DISPLAY");
}

}  // namespace platform
