// The server half of the device framing: reading one whole request (with the descriptor that may
// ride on it) and sending one reply. DeviceServer serves with these; tests of the client side
// build misbehaving servers from them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device_protocol.h"
#include "platform/unique_fd.h"

namespace platform::device {

struct Request {
    RequestHeader header{};
    std::vector<uint8_t> input;
    UniqueFd passedFd;  // the descriptor that travelled with the request, if any
};

enum class ReadResult { Ok, Closed, Malformed };

// Reads one whole request from a connection. Closed: the peer hung up before a request began.
// Malformed: bad magic, a length over the limit, or the peer vanished mid-request; the caller
// disconnects that peer.
ReadResult readRequest(int fd, Request& request);

// Sends a reply; `returned` bytes of `out` follow the header. False when the peer is gone.
bool sendReply(int fd, bool success, uint32_t error, const void* out, uint32_t returned);

}  // namespace platform::device
