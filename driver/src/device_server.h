// vestrald's two devices: the platform device server, told what a request means for the filter
// driver. Borrows the driver (requests with their peer credentials, connections closing) and the
// exempt-process list (root processes that hold a device connection). The control device is
// published first and the monitor last, so that an engine that sees the monitor finds both.
#pragma once

#include <string>

#include "exempt_processes.h"
#include "filter_driver.h"
#include "platform/device_server.h"

namespace vestrald {

class DeviceServer {
  public:
    DeviceServer(FilterDriver& driver, ExemptProcesses& exempt, std::string directory,
                 size_t maxConnections = 256, platform::device::PublishHook onPublishStep = {});

    // Prepares the folder (root's, group "corvantis" when it exists), publishes both devices
    // (mode 0660) and starts accepting. 0, or an errno value.
    int start() { return server_.start(); }
    // Stops accepting, ends every connection (their handles close) and removes the devices.
    void stop() { server_.stop(); }

  private:
    static Connection toDriver(const platform::device::Connection& connection);

    FilterDriver& driver_;
    ExemptProcesses& exempt_;
    platform::device::DeviceServer server_;
};

}  // namespace vestrald
