#include "access_decision.h"

namespace engine {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool isExecutableFileQuestion(std::string_view permittedPrograms) {
    size_t end = permittedPrograms.size();
    while (end > 0 && isWhiteSpace(permittedPrograms[end - 1]))
        --end;
    return end == 0;
}

std::string composeAccessMessage(std::string_view filePath, std::string_view process,
                                 bool executableFile) {
    std::string message;
    message.reserve(160 + filePath.size() + process.size());
    if (executableFile) {
        message.append(12, ' ');
        message += "An executable file will be created or modified,allow or deny?";
    } else {
        message.append(14, ' ');
        message += "A Process is trying to access protected file,allow or deny?";
    }
    message += "\r\n\r\nSuspicious process name:\r\n";
    message.append(4, ' ');
    message += process;
    message += executableFile ? "\r\n\r\nExecutable file will be modified:\r\n"
                              : "\r\n\r\nProtected file name:\r\n";
    message.append(4, ' ');
    message += filePath;
    return message;
}

PromptQuestion accessPromptQuestion(std::string_view filePath, std::string_view process,
                                    std::string_view permittedPrograms,
                                    const AccessOpener& opener) {
    bool executableFile = isExecutableFileQuestion(permittedPrograms);
    PromptQuestion question;
    question.message = composeAccessMessage(filePath, process, executableFile);
    question.hideRemember = executableFile;
    question.untilRestart = true;
    question.remember = false;
    question.processId = opener.processId;
    question.userId = opener.processId != 0 ? opener.userId : 0;
    question.userName = opener.processId != 0 ? opener.userName : std::string();
    return question;
}

AccessDecision decisionFor(const std::optional<PromptOutcome>& outcome, bool rememberOffered) {
    if (!outcome)
        return DenyUntilRestart;
    if (!outcome->allowed)
        return outcome->untilRestart ? DenyUntilRestart : DenyOnce;
    // A hidden box cannot have been selected, whatever a prompt reports.
    if (rememberOffered && outcome->remember)
        return AllowAlways;
    return outcome->untilRestart ? AllowUntilRestart : AllowOnce;
}

AccessDecision askAccessDecision(AccessPrompt& prompt, std::string_view filePath,
                                 std::string_view process, std::string_view permittedPrograms,
                                 const AccessOpener& opener) {
    PromptQuestion question = accessPromptQuestion(filePath, process, permittedPrograms, opener);
    return decisionFor(prompt.ask(question), !question.hideRemember);
}

}  // namespace engine
