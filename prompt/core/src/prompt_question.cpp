/*
 * Validates a raw PromptRequest from the engine and, when it passes, copies it into a
 * PromptQuestion; it also names each fault for the log. The checks run in a fixed order and stop
 * at the first fault, so the question is filled in only when every check passed.
 */
#include "prompt/prompt_question.h"

#include <cstring>

namespace corvantis::prompt {

RequestCheck checkRequest(const PromptRequest& request) {
    RequestCheck check;
    if (request.magic != kPromptRequestMagic) {
        check.fault = RequestFault::WrongMagic;
        return check;
    }
    if (request.version != kPromptProtocolVersion) {
        check.fault = RequestFault::WrongVersion;
        return check;
    }
    // The message must hold a NUL inside its own field; end marks it and later bounds the copy.
    const void* end = std::memchr(request.message, '\0', sizeof(request.message));
    if (end == nullptr) {
        check.fault = RequestFault::Unterminated;
        return check;
    }
    // Each box byte must be exactly 0 or 1; a 2 is rejected rather than read as true.
    if (request.hideRemember > 1 || request.untilRestart > 1 || request.remember > 1) {
        check.fault = RequestFault::BadBoxState;
        return check;
    }
    PromptQuestion& question = check.question;
    question.sequence = request.sequence;
    // Bytes after the terminator are dropped; the message stays raw bytes until it is made visible
    // for display.
    question.message = QByteArray(request.message, static_cast<const char*>(end) - request.message);
    question.hideRemember = request.hideRemember == 1;
    question.untilRestart = request.untilRestart == 1;
    question.remember = request.remember == 1;
    question.processId = request.processId;
    question.userId = request.userId;
    // strnlen stops at the field's end, so a name that fills all 64 bytes with no NUL is still
    // read without overrunning the field.
    question.userName = QString::fromUtf8(
        request.userName,
        static_cast<qsizetype>(::strnlen(request.userName, sizeof(request.userName))));
    return check;
}

const char* requestFaultText(RequestFault fault) {
    switch (fault) {
        case RequestFault::None:
            return "no fault";
        case RequestFault::WrongMagic:
            return "wrong magic";
        case RequestFault::WrongVersion:
            return "wrong version";
        case RequestFault::Unterminated:
            return "message not terminated";
        case RequestFault::BadBoxState:
            return "box state other than 0 or 1";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown fault";
}

}  // namespace corvantis::prompt
