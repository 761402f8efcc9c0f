// Entering and removing the service definitions: "CorvantisSvc" (automatic start, depends on the
// driver service) and, so that its very first start does not fail on a missing dependency, the
// driver service "VESTRAL" when it is not there yet.
#pragma once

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
// Stops CorvantisSvc when it runs and removes its definition (the driver service stays, as the
// engine installed it). False with `message` saying why.
bool uninstallService(platform::ServiceManager& scm, std::string& message);

}  // namespace service
