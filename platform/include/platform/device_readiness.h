// Whether the driver serves its devices. A device counts only when it accepts a connection: a
// socket file alone may be left over from a driver that is gone, or (with a server that does not
// publish atomically) not listen yet. Devices live in the device folder (deviceDirectory()).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether device `name` accepts a connection now. The probe connection is closed at once (the
// server sees a handle opened and closed without a request).
bool deviceAccepts(std::string_view name);

enum class DeviceWait { Ready, TimedOut, Abandoned };

// Waits until every device in `names` accepts connections. It wakes whenever a name appears in
// the device folder (a server publishes a device by renaming its listening socket into place)
// or the folder itself appears, and re-checks at least every 100 ms for servers that do not
// publish that way. Gives up after `timeout`, or as soon as `abandon` (a descriptor, -1 for none;
// for example a pidfd of the serving process) becomes readable.
DeviceWait waitForDevices(const std::vector<std::string>& names, std::chrono::milliseconds timeout,
                          int abandon = -1);

}  // namespace platform
