// Entering and removing the service definitions: "CorvantisSvc" (automatic start, depends on the
// driver service) and, so that its very first start does not fail on a missing dependency, the
// driver service "VESTRAL" when it is not there yet.
#pragma once

#include <chrono>
#include <string>

#include "platform/service_manager.h"

namespace service {

// The protection service's definition, its program being `programDir` + "cvsvc".
platform::ServiceConfig serviceDefinition(const std::string& programDir);
// The driver service's definition as the engine enters it at its first start-up, its program
// being `programDir` + "vestrald".
platform::ServiceConfig driverDefinition(const std::string& programDir);

// Enters both definitions; an existing one is left as it is. False with `message` saying why.
bool installServices(platform::ServiceManager& scm, const std::string& programDir,
                     std::string& message);
// Stops CorvantisSvc and waits (at most `stopLimit`) until it has stopped, then the driver
// service, and removes both definitions. False with `message` saying why (CorvantisSvc not
// installed, a definition that a package owns, which is refused before anything is stopped, a
// stop refused or not done in time, or a removal refused).
bool uninstallServices(platform::ServiceManager& scm, std::chrono::milliseconds stopLimit,
                       std::string& message);

// Starts CorvantisSvc (the manager starts the driver service first) and waits, at most
// `limit`, while it is start-pending. False with `message` saying why.
bool startService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                  std::string& message);
// Asks CorvantisSvc to stop and waits, at most `limit`, until it has stopped. False when it
// was not running, the manager refused (said at once, without waiting) or it did not stop in
// time.
bool stopService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                 std::string& message);

}  // namespace service
