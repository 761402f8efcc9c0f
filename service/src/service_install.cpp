#include "service/service_install.h"

#include "service/service_name.h"
#include "vestral.h"

namespace service {

namespace {

std::string describe(const platform::ServiceManager& scm) {
    switch (scm.lastError()) {
        case platform::ServiceError::Exists:
            return "it exists already";
        case platform::ServiceError::NotFound:
            return "it is not installed";
        case platform::ServiceError::BadConfig:
            return "the service manager cannot keep its definition";
        case platform::ServiceError::SystemError:
            return "the system refused (error " + std::to_string(scm.lastSystemError()) + ")";
        default:
            return "the service manager refused";
    }
}

}  // namespace

platform::ServiceConfig serviceDefinition(const std::string& programDir) {
    platform::ServiceConfig config;
    config.name = kServiceName;
    config.displayName = kServiceName;
    config.type = platform::ServiceType::OwnProcess;
    config.interactive = true;
    config.startType = platform::StartType::Automatic;
    config.errorControl = platform::ErrorControl::Normal;
    config.binaryPath = programDir + "cvsvc";
    config.loadOrderGroup = "Extended Base";
    config.dependencies = {VESTRAL_DRIVER_SERVICE};
    return config;
}

platform::ServiceConfig driverDefinition(const std::string& programDir) {
    platform::ServiceConfig config;
    config.name = VESTRAL_DRIVER_SERVICE;
    config.displayName = VESTRAL_DRIVER_SERVICE;
    config.type = platform::ServiceType::KernelDriver;
    config.startType = platform::StartType::Automatic;
    config.errorControl = platform::ErrorControl::Normal;
    config.binaryPath = programDir + "vestrald";
    config.devices = {VESTRAL_MONITOR_DEVICE, VESTRAL_CONTROL_DEVICE};
    return config;
}

bool installServices(platform::ServiceManager& scm, const std::string& programDir,
                     std::string& message) {
    for (const platform::ServiceConfig& config :
         {driverDefinition(programDir), serviceDefinition(programDir)}) {
        if (scm.exists(config.name))
            continue;
        if (!scm.create(config)) {
            message = "Cannot install " + config.name + ": " + describe(scm);
            return false;
        }
    }
    return true;
}

bool uninstallService(platform::ServiceManager& scm, std::string& message) {
    if (!scm.exists(kServiceName)) {
        message = std::string("Cannot remove ") + kServiceName + ": " + describe(scm);
        return false;
    }
    if (scm.query(kServiceName) != platform::ServiceState::Stopped)
        scm.stop(kServiceName);
    if (!scm.remove(kServiceName)) {
        message = std::string("Cannot remove ") + kServiceName + ": " + describe(scm);
        return false;
    }
    return true;
}

}  // namespace service
