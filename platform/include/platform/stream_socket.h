// The client end of a local stream socket and bounded transfers on any stream socket: what the
// warning dialog program needs to talk to the engine. Transfers never raise SIGPIPE and never
// wait longer than the caller allows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Connects to the Unix stream socket at `path`. The descriptor is non-blocking and close-on-exec;
// a full listen queue fails (EAGAIN) instead of waiting. Invalid on failure, with *error = errno.
UniqueFd connectLocalStream(const std::string& path, int* error);

enum class ReceiveStatus {
    Data,        // `bytes` (> 0) bytes were received
    WouldBlock,  // nothing waits yet
    Closed,      // the peer closed the connection
    Failed,      // `error` holds errno
};
struct Received {
    ReceiveStatus status = ReceiveStatus::Failed;
    size_t bytes = 0;
    int error = 0;
};

// Receives at most `size` (> 0) bytes that are already waiting; never blocks.
Received receiveWaiting(int fd, void* buffer, size_t size);

// True once `fd` has data or end of stream; false after `timeout` (*error = 0) or on an error.
bool waitReadable(int fd, std::chrono::milliseconds timeout, int* error);

// Sends all `size` bytes, waiting for room at most `timeout` in all. True when all went out;
// otherwise *error is errno (ETIMEDOUT when the time ran out).
bool sendAll(int fd, const void* buffer, size_t size, std::chrono::milliseconds timeout,
             int* error);

}  // namespace platform
