// AskAccessDecision: turns one access question into the warning dialog's message, asks, and maps
// the way the dialog closed to an AccessDecision. The composition and the mapping are plain
// functions so that every text and every case can be checked without a dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "access_prompt.h"
#include "vestral.h"

namespace engine {

// True when the permitted-program string, without its trailing white space, is empty: the
// question then concerns an executable file to be created or modified, not a protected file.
bool isExecutableFileQuestion(std::string_view permittedPrograms);

// The dialog's message, CR LF line ends, exactly as the dialog shows it. The process and the path
// are written escaped (escapeLogText), one line each.
std::string composeAccessMessage(std::string_view filePath, std::string_view process,
                                 bool executableFile);

// Who attempts the access, as the driver tells it (QuestionOpener), with the user's name.
struct AccessOpener {
    uint32_t processId = 0;  // 0: not known
    uint32_t userId = 0;
    std::string userName;
};

// The question as the dialog opens: the message, the remember box hidden for an executable file,
// "Apply until system restart" selected, "Remeber and always allow" cleared, and the opener.
PromptQuestion accessPromptQuestion(std::string_view filePath, std::string_view process,
                                    std::string_view permittedPrograms,
                                    const AccessOpener& opener = {});

// The decision for how the dialog closed. Allow: AllowUntilRestart or AllowOnce by the
// until-restart box, AllowAlways instead when the remember box was offered and selected. Anything
// else: DenyUntilRestart or DenyOnce by that box. No outcome (no dialog) keeps the box as it
// opened, selected: DenyUntilRestart.
AccessDecision decisionFor(const std::optional<PromptOutcome>& outcome, bool rememberOffered);

// Asks through `prompt` and returns the decision (1 to 5).
AccessDecision askAccessDecision(AccessPrompt& prompt, std::string_view filePath,
                                 std::string_view process, std::string_view permittedPrograms,
                                 const AccessOpener& opener = {});

}  // namespace engine
