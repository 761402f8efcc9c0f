// Where the engine finds the user's desktop to ask its access questions on: the prompt socket
// that a prompt agent of the desktop session connects to, and whether this process has a
// display of its own to start the dialog program on.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kDefaultPromptSocket = "/run/corvantis/prompt";

// $CORVANTIS_PROMPT_SOCKET when set and not empty, else /run/corvantis/prompt.
std::string promptSocketPath();

// $CORVANTIS_PROMPT (the dialog program to start instead of the installed one) when set and not
// empty.
std::optional<std::string> promptProgramOverride();

// True when this process has a graphical session to show a window on ($DISPLAY or
// $WAYLAND_DISPLAY set and not empty).
bool hasDisplay();

}  // namespace platform
