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

// Whether a prompt agent takes the engine's questions, in a small file beside the prompt socket
// (`<socket>-agent`, mode 0644, written by the engine): one of the words below and a line feed.
// The control panel reads it to tell the user why programs are refused without a question.
inline constexpr const char* kAgentConnected = "connected";  // an agent takes the questions
inline constexpr const char* kAgentMissing = "missing";      // none, and questions would be asked
// None, but none is needed: pop-ups are hidden, or the engine shows the dialog itself.
inline constexpr const char* kAgentNotNeeded = "idle";
// The engine stopped while an agent was connected: the next engine waits a moment for it.
inline constexpr const char* kAgentStoppedConnected = "stopped-connected";

std::string promptPresencePath(const std::string& socketPath);
// Replaces the file whole (readers never see half of it). False with *error on failure.
bool writePromptPresence(const std::string& path, const std::string& word, int* error = nullptr);
// The word in the file; empty when there is no such file or it holds nothing sensible.
std::optional<std::string> readPromptPresence(const std::string& path);
void removePromptPresence(const std::string& path);

// True when this process has a graphical session to show a window on ($DISPLAY or
// $WAYLAND_DISPLAY set and not empty).
bool hasDisplay();

}  // namespace platform
