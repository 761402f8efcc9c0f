// The restrictions in the systemd units of the driver and of the protection service, each with
// the reason the service can live with it, as unit lines with a comment above each.
#pragma once

#include <string>

#include "platform/service_manager.h"

namespace platform::detail {

std::string unitHardening(ServiceType type);

}  // namespace platform::detail
