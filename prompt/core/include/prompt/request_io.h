// Reading PromptRequests from and writing PromptAnswers to the engine's stream socket. The
// records are fixed-size: a reader takes exactly one request's bytes and never more, so a peer
// can neither overrun a buffer nor make the reader swallow the next request.
#pragma once

#include <chrono>
#include <cstddef>

#include "prompt/prompt_message.h"
#include "prompt/prompt_question.h"

namespace corvantis::prompt {

// Collects one request from a (possibly non-blocking) socket as its bytes arrive.
class RequestReader {
  public:
    enum class Step {
        Incomplete,  // more bytes are needed; wait for the socket to be readable
        Complete,    // request() holds a whole record (not yet checked)
        Closed,      // the peer closed the connection (possibly in the middle of a record)
        Failed,      // a socket error: error() holds errno
    };

    // Reads what is waiting, up to the end of the current record. Once complete, reads nothing
    // more until reset().
    Step readAvailable(int fd);
    bool complete() const { return received_ == sizeof(request_); }
    size_t received() const { return received_; }
    const PromptRequest& request() const { return request_; }
    int error() const { return error_; }
    void reset() {
        received_ = 0;
        error_ = 0;
    }

  private:
    PromptRequest request_{};
    size_t received_ = 0;
    int error_ = 0;
};

enum class ReadOutcome {
    Question,   // a whole, valid request: `question` holds it
    Malformed,  // a whole request that failed its check: `fault` says why
    Closed,     // end of stream before a whole request
    TimedOut,   // no whole request within the time allowed
    Failed,     // a socket error: `error` holds errno
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Failed;
    PromptQuestion question;
    RequestFault fault = RequestFault::None;
    int error = 0;
};

// Waits at most `timeout` in all for one whole request on `fd` and checks it.
ReadResult readRequest(int fd, std::chrono::milliseconds timeout);

// A short text for the log, e.g. "malformed request (wrong magic)".
const char* readOutcomeText(ReadOutcome outcome);

// Writes one answer, waiting at most `timeout` for room. True when it all went out; otherwise
// *error is errno.
bool writeAnswer(int fd, const PromptAnswer& answer, std::chrono::milliseconds timeout, int* error);

}  // namespace corvantis::prompt
