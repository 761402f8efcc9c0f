// Who may send which control code. The device sockets are open to root and to the members of
// the "corvantis" group; only root peers may change or weaken protection. A member keeps what
// the control panel needs: switching executable protection, and reading state that nobody
// else relies on (the version, the item table). Everything else (the item table, the
// protection switch, the drive mask, the filter, the event capture and its entries, the
// question event, the questions and their answers) is refused with EPERM.
#pragma once

#include <cstdint>

#include "platform/device_server.h"

namespace vestrald {

using platform::device::Peer;

// True when `peer` may send `code` (peer credentials as the kernel saw them at connect).
bool mayRequest(const Peer& peer, uint32_t code);

}  // namespace vestrald
