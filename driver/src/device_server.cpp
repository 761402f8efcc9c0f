/*
 * Sets up the platform device server for vestrald and wires its three handlers to the driver and
 * the exempt list. On connect the peer is added as an exempt holder. Each request goes to
 * FilterDriver::control and comes back as a reply. On close the driver is told first and then the
 * holder is removed. Platform connections are turned into driver connections by mapping device
 * index kControl to the control device.
 */
#include "device_server.h"

#include <cerrno>

#include "vestral.h"

namespace vestrald {

namespace {

constexpr const char* kGroup = "corvantis";
// Indexes into the device list: publishing order, control first.
constexpr size_t kControl = 0;

platform::device::ServerSettings settingsFor(std::string directory, size_t maxConnections,
                                             platform::device::PublishHook onPublishStep) {
    platform::device::ServerSettings settings;
    settings.directory = std::move(directory);
    settings.devices = {VESTRAL_CONTROL_DEVICE, VESTRAL_MONITOR_DEVICE};
    settings.group = kGroup;
    // Read and write for the owner and the group only.
    settings.mode = 0660;
    settings.maxConnections = maxConnections;
    settings.onPublishStep = std::move(onPublishStep);
    return settings;
}

}  // namespace

DeviceServer::DeviceServer(FilterDriver& driver, ExemptProcesses& exempt, std::string directory,
                           size_t maxConnections, platform::device::PublishHook onPublishStep)
    : driver_(driver),
      exempt_(exempt),
      server_(settingsFor(std::move(directory), maxConnections, std::move(onPublishStep)),
              platform::device::ServerHandlers{
                  // A root holder is exempt before its first request can cause an open to be held.
                  [this](const platform::device::Connection& connection) {
                      exempt_.addHolder(connection.peer.pid, connection.peer.uid);
                      // The connect handler accepts every connection.
                      return true;
                  },
                  [this](const platform::device::Connection& connection,
                         platform::device::Request& request) {
                      ControlResult result;
                      // Any exception escaping control, not only an allocation failure, is
                      // answered with ENOMEM, and the server goes on.
                      try {
                          result = driver_.control(toDriver(connection), request.header.code,
                                                   request.input, request.header.outLen,
                                                   std::move(request.passedFd));
                      } catch (...) {
                          // Out of memory on a walk or a table: the request fails, the daemon
                          // (and with it every held open) goes on.
                          result = ControlResult::fail(ENOMEM);
                      }
                      // Every request is answered with a Reply that carries the driver's ok flag,
                      // error and output.
                      return platform::device::Response{platform::device::Response::Action::Reply,
                                                        result.ok, result.error,
                                                        std::move(result.output)};
                  },
                  [this](const platform::device::Connection& connection) {
                      // The driver learns of the close before the peer leaves the exempt list.
                      driver_.connectionClosed(toDriver(connection));
                      exempt_.removeHolder(connection.peer.pid, connection.peer.uid);
                  }}) {}

Connection DeviceServer::toDriver(const platform::device::Connection& connection) {
    // Any device index other than kControl is treated as the monitor.
    return {connection.id, connection.device == kControl ? Device::Control : Device::Monitor,
            connection.peer};
}

}  // namespace vestrald
