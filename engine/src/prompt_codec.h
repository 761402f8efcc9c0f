// The engine's side of the records exchanged with the warning dialog program: building a
// PromptRequest and checking a PromptAnswer that arrived from another process. The dialog may be
// any program a user could start, so every byte of an answer is checked before it counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "access_prompt.h"
#include "prompt/prompt_message.h"

namespace engine {

// The request for `question`: the message cut to the field with its terminating NUL, the rest
// of the field zero.
corvantis::prompt::PromptRequest encodePromptRequest(uint32_t sequence,
                                                     const PromptQuestion& question);

// The outcome carried by `size` bytes at `bytes`, when they are exactly one answer record with
// the right magic and version, the request's sequence number, a result of Allow or Deny and each
// box 0 or 1. Empty for anything else.
std::optional<PromptOutcome> parsePromptAnswer(const void* bytes, size_t size, uint32_t sequence);

}  // namespace engine
