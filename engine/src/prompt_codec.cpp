/*
 * Builds the fixed-size request record for the warning dialog and checks the answer record that
 * comes back. encodePromptRequest turns the flags into 0 or 1 and cuts the text fields.
 * parsePromptAnswer accepts an answer only when its size, magic, version, sequence, result and
 * both boxes check out, so the caller must pass the sequence it sent.
 */
#include "prompt_codec.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace prompt = corvantis::prompt;

prompt::PromptRequest encodePromptRequest(uint32_t sequence, const PromptQuestion& question) {
    prompt::PromptRequest request{};
    request.magic = prompt::kPromptRequestMagic;
    request.version = prompt::kPromptProtocolVersion;
    request.sequence = sequence;
    request.hideRemember = question.hideRemember ? 1 : 0;
    request.untilRestart = question.untilRestart ? 1 : 0;
    request.remember = question.remember ? 1 : 0;
    // The request starts zeroed, so at most size-1 bytes are copied and a NUL always follows; with
    // a 64-byte field, a 100-character message keeps its first 63.
    size_t length = std::min(question.message.size(), sizeof(request.message) - 1);
    std::memcpy(request.message, question.message.data(), length);
    request.processId = question.processId;
    request.userId = question.userId;
    size_t nameLength = std::min(question.userName.size(), sizeof(request.userName) - 1);
    std::memcpy(request.userName, question.userName.data(), nameLength);
    return request;
}

std::optional<PromptOutcome> parsePromptAnswer(const void* bytes, size_t size, uint32_t sequence) {
    prompt::PromptAnswer answer;
    if (!bytes || size != sizeof(answer))
        return std::nullopt;
    // Copied out first, so the checks and the reads that follow all see one stable copy, whatever
    // the alignment of `bytes`.
    std::memcpy(&answer, bytes, sizeof(answer));
    if (answer.magic != prompt::kPromptAnswerMagic ||
        answer.version != prompt::kPromptProtocolVersion || answer.sequence != sequence)
        return std::nullopt;
    if (answer.result != prompt::kPromptAllow && answer.result != prompt::kPromptDeny)
        return std::nullopt;
    // Any value other than 0 or 1 is refused rather than taken as true.
    if (answer.untilRestart > 1 || answer.remember > 1)
        return std::nullopt;
    PromptOutcome outcome;
    outcome.allowed = answer.result == prompt::kPromptAllow;
    outcome.untilRestart = answer.untilRestart == 1;
    outcome.remember = answer.remember == 1;
    return outcome;
}

}  // namespace engine
