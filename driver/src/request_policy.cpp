#include "request_policy.h"

#include "vestral.h"

namespace vestrald {

bool mayRequest(const Peer& peer, uint32_t code) {
    if (peer.uid == 0)
        return true;
    switch (code) {
        case IOCTL_VESTRAL_GET_VERSION:
        case IOCTL_VESTRAL_STARTUP:  // changes nothing
        case IOCTL_CONTROL_GET_ITEMS:
        case IOCTL_CONTROL_EXE_ON:
        case IOCTL_CONTROL_EXE_OFF:
            return true;
        default:
            // Reading the event entries is refused too: a read takes them away from the
            // engine, and with them the lines of the warning log.
            return false;
    }
}

}  // namespace vestrald
