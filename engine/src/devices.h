// The engine's handles on the driver's devices, apart from the item handle (which lives with the
// item table, under its lock): the monitor handle (start-up, filter, event capture) and the
// request handle (access questions and replies). Each slot opens its handle on first need.
#pragma once

#include <string>

#include "device_slot.h"
#include "vestral.h"

namespace engine {

class Devices {
  public:
    // `directory`: the folder of the device sockets; empty for the system's folder.
    explicit Devices(const std::string& directory)
        : monitor_(directory, VESTRAL_MONITOR_DEVICE),
          requests_(directory, VESTRAL_CONTROL_DEVICE) {}

    DeviceSlot& monitor() { return monitor_; }
    // The request handle: access questions and replies, apart from the item handle.
    DeviceSlot& requests() { return requests_; }

  private:
    DeviceSlot monitor_;
    DeviceSlot requests_;
};

}  // namespace engine
