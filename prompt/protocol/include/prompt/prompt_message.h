// The messages between the engine and the warning dialog program `cvprompt`, on a stream socket
// (the prompt agent's connection, or a socket pair handed to a dialog the engine starts itself).
// Both sides use this one header; the records travel whole, little-endian, fixed size.
//
// The engine sends one PromptRequest per question and waits (at most kPromptAnswerLimitSeconds)
// for the PromptAnswer with the same sequence number. Anything else on the connection (a short
// record, a wrong magic or version, another sequence number, a closed connection) means the
// dialog could not be shown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvantis::prompt {

inline constexpr uint32_t kPromptRequestMagic = 0x51505643;  // "CVPQ"
inline constexpr uint32_t kPromptAnswerMagic = 0x41505643;   // "CVPA"
inline constexpr uint32_t kPromptProtocolVersion = 2;

// A notice to a prompt agent instead of a question: a PromptRequest with this magic, the text for
// the agent's log in `message` and its kind in `sequence`. No answer is sent to a notice.
inline constexpr uint32_t kPromptNoticeMagic = 0x4E505643;  // "CVPN"
enum PromptNotice : uint32_t {
    kPromptNoticeRefused = 1,  // this agent takes no questions; the engine closes the connection
    kPromptNoticeStandBy = 2,  // kept, but questions go to another agent for now
};

// The composed message: the longest has 14 + 60 + 4 * 2 + 23 + 4 + 999 + 24 + 4 + 255 bytes,
// well under this field (NUL-terminated, UTF-8, CR LF line ends as the engine composes them).
inline constexpr size_t kPromptMessageSize = 2048;

// The user name field: a login name, NUL-terminated (longer names are cut).
inline constexpr size_t kPromptUserNameSize = 64;

// How long the engine waits for an answer before it gives the dialog up (the dialog itself closes
// as Deny after 30 s).
inline constexpr int kPromptAnswerLimitSeconds = 35;

// How the dialog closed.
enum PromptResult : uint32_t {
    kPromptAllow = 1,  // Allow clicked, or Enter
    kPromptDeny = 2,   // Deny clicked, Escape, or the countdown ran out
};

struct PromptRequest {
    uint32_t magic;                    // kPromptRequestMagic
    uint32_t version;                  // kPromptProtocolVersion
    uint32_t sequence;                 // echoed in the answer
    uint8_t hideRemember;              // 1: the "Remeber and always allow" box is hidden
    uint8_t untilRestart;              // initial state of "Apply until system restart"
    uint8_t remember;                  // initial state of "Remeber and always allow"
    uint8_t reserved;                  // 0
    char message[kPromptMessageSize];  // NUL-terminated within the field
    // Who attempts the access (the message names the program by its full path): its process,
    // 0 when not known, and its real user, by number and by name ("" when the system has none).
    uint32_t processId;
    uint32_t userId;
    char userName[kPromptUserNameSize];
};
static_assert(sizeof(PromptRequest) == 16 + kPromptMessageSize + 8 + kPromptUserNameSize);
static_assert(offsetof(PromptRequest, sequence) == 8);
static_assert(offsetof(PromptRequest, hideRemember) == 12);
static_assert(offsetof(PromptRequest, message) == 16);
static_assert(offsetof(PromptRequest, processId) == 16 + kPromptMessageSize);
static_assert(offsetof(PromptRequest, userName) == 24 + kPromptMessageSize);

struct PromptAnswer {
    uint32_t magic;        // kPromptAnswerMagic
    uint32_t version;      // kPromptProtocolVersion
    uint32_t sequence;     // the request's
    uint32_t result;       // PromptResult
    uint8_t untilRestart;  // the boxes as the dialog closed
    uint8_t remember;
    uint8_t reserved[2];  // 0
};
static_assert(sizeof(PromptAnswer) == 20);
static_assert(offsetof(PromptAnswer, result) == 12);
static_assert(offsetof(PromptAnswer, untilRestart) == 16);

}  // namespace corvantis::prompt
