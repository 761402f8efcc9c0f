// Whole-buffer reads and writes on stream sockets, restarted after signals. Internal to platform.
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace platform::detail {

// Reads exactly `size` bytes. Returns the bytes read before end of stream or an error (== size
// on success); *error gets the errno value on an error and 0 at end of stream.
size_t readFull(int fd, void* buffer, size_t size, int* error);

// Writes exactly `size` bytes without raising SIGPIPE. True on success.
bool writeFull(int fd, const void* buffer, size_t size, int* error);

// Connects a Unix stream socket to `path`. With `nonBlocking` a listener whose queue is full
// fails with EAGAIN instead of making the caller wait. Invalid on failure; *error gets the
// errno value (ENAMETOOLONG for a path that does not fit).
UniqueFd connectUnix(const std::string& path, bool nonBlocking, int* error);

}  // namespace platform::detail
