// Building PromptRequests as the engine sends them, and the engine's two message wordings.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "prompt/prompt_message.h"

namespace prompt_test {

using corvantis::prompt::PromptRequest;

// Builds a request the way the engine sends it. The header is filled in and each flag is stored as
// 0 or 1. The defaults give "until restart" checked and the remember box shown and clear.
inline PromptRequest makeRequest(uint32_t sequence, const std::string& message,
                                 bool hideRemember = false, bool untilRestart = true,
                                 bool remember = false) {
    // Value-initialising zeroes every field, so reserved, process, user and all message bytes
    // start at zero.
    PromptRequest request{};
    request.magic = corvantis::prompt::kPromptRequestMagic;
    request.version = corvantis::prompt::kPromptProtocolVersion;
    request.sequence = sequence;
    request.hideRemember = hideRemember ? 1 : 0;
    request.untilRestart = untilRestart ? 1 : 0;
    request.remember = remember ? 1 : 0;
    // At most sizeof(message) - 1 bytes are copied, so the last byte keeps its zero. A longer
    // message is cut short but stays terminated.
    std::memcpy(request.message, message.data(),
                std::min(message.size(), sizeof(request.message) - 1));
    return request;
}

// The message of a protected-file question.
inline std::string protectedFileMessage(const std::string& process, const std::string& file) {
    // Fourteen leading spaces, then the parts joined by CRLF pairs, with each name indented by
    // four spaces.
    return std::string(14, ' ') + "A Process is trying to access protected file,allow or deny?" +
           "\r\n\r\nSuspicious process name:\r\n" + "    " + process +
           "\r\n\r\nProtected file name:\r\n" + "    " + file;
}

// The message of an executable-file question.
inline std::string executableFileMessage(const std::string& process, const std::string& file) {
    // Same shape as protectedFileMessage, but with twelve leading spaces and the executable
    // wording.
    return std::string(12, ' ') + "An executable file will be created or modified,allow or deny?" +
           "\r\n\r\nSuspicious process name:\r\n" + "    " + process +
           "\r\n\r\nExecutable file will be modified:\r\n" + "    " + file;
}

}  // namespace prompt_test
