/*
 * Builds the warning dialog's question for one file access and maps how the dialog closed to an
 * access decision. askAccessDecision runs the steps in order: accessPromptQuestion picks the
 * executable-file or protected-file wording by whether the permitted-program string is blank,
 * composeAccessMessage writes both names escaped into CR LF text sized to the prompt record, the
 * prompt is asked, and decisionFor maps the outcome, told whether the remember box was shown.
 */
#include "access_decision.h"

#include "escaped_text.h"
#include "prompt/prompt_message.h"

namespace engine {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Steps back past trailing white space, so only an empty or all-white string leaves end at 0: "
// \t" gives true, "a " gives false.
bool isExecutableFileQuestion(std::string_view permittedPrograms) {
    size_t end = permittedPrograms.size();
    while (end > 0 && isWhiteSpace(permittedPrograms[end - 1]))
        --end;
    return end == 0;
}

std::string composeAccessMessage(std::string_view filePath, std::string_view process,
                                 bool executableFile) {
    std::string heading;
    if (executableFile) {
        heading.append(12, ' ');
        heading += "An executable file will be created or modified,allow or deny?";
    } else {
        heading.append(14, ' ');
        heading += "A Process is trying to access protected file,allow or deny?";
    }
    heading += "\r\n\r\nSuspicious process name:\r\n";
    heading.append(4, ' ');
    std::string middle = executableFile ? "\r\n\r\nExecutable file will be modified:\r\n"
                                        : "\r\n\r\nProtected file name:\r\n";
    middle.append(4, ' ');
    // Names are escaped: each stays on its own line, and none can write the dialog's captions.
    // The message must fit the dialog's record whole, the path above all (a question's path,
    // even escaped, always fits): a long process name is cut instead.
    constexpr size_t kProcessRoomKept = 256;
    // The fixed text and one byte come off the record's size. The path may use all but 256 bytes
    // of what is left, and the process name then gets whatever the escaped path did not take: with
    // 1000 bytes of room and a 300-byte path, the name may use 700.
    const size_t room = corvantis::prompt::kPromptMessageSize - 1 - heading.size() - middle.size();
    const std::string path = escapeLogTextWithin(filePath, room - kProcessRoomKept);
    const std::string program = escapeLogTextWithin(process, room - path.size());
    return heading + program + middle + path;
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
    // The user's id and name go into the question only when the process is known; otherwise they
    // stay 0 and empty.
    question.userId = opener.processId != 0 ? opener.userId : 0;
    question.userName = opener.processId != 0 ? opener.userName : std::string();
    return question;
}

AccessDecision decisionFor(const std::optional<PromptOutcome>& outcome, bool rememberOffered) {
    if (!outcome)
        return DenyUntilRestart;
    // A deny keeps the until-restart box as reported; nobodyToAsk() clears it, so that outcome
    // becomes DenyOnce.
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
    // The remember box counts as offered exactly when it was not hidden, so an executable-file
    // question never ends in AllowAlways.
    return decisionFor(prompt.ask(question), !question.hideRemember);
}

}  // namespace engine
