// SIGTERM and SIGINT turned into a readable descriptor (a self-pipe), so that a program with an
// event loop can end cleanly instead of dying in the middle of a transfer.
#pragma once

namespace platform {

// Installs the handlers on the first call and returns the descriptor that becomes readable
// when either signal arrives (the same one on later calls); -1 when the pipe cannot be made.
// The descriptor lives as long as the process.
int terminationSignalFd();

// Reads away the bytes that signals left in the descriptor.
void drainTerminationSignals();

}  // namespace platform
