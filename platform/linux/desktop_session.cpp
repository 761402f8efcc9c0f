#include "platform/desktop_session.h"

#include <cstdlib>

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

bool hasDisplay() {
    return variable("DISPLAY") || variable("WAYLAND_DISPLAY");
}

}  // namespace platform
