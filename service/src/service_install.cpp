#include "service/service_install.h"

#include <thread>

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
        case platform::ServiceError::AlreadyRunning:
            return "it runs already";
        case platform::ServiceError::NotActive:
            return "it is not running";
        case platform::ServiceError::DependencyFailed:
            return "the driver service VESTRAL is missing or would not start";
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

bool uninstallServices(platform::ServiceManager& scm, std::string& message) {
    if (!scm.exists(kServiceName)) {
        message = std::string("Cannot remove ") + kServiceName + ": " + describe(scm);
        return false;
    }
    for (const char* name : {kServiceName, VESTRAL_DRIVER_SERVICE}) {
        if (!scm.exists(name))
            continue;
        auto state = scm.query(name);
        if (state && *state != platform::ServiceState::Stopped)
            scm.stop(name);
        if (!scm.remove(name)) {
            message = std::string("Cannot remove ") + name + ": " + describe(scm);
            return false;
        }
    }
    return true;
}

namespace {

// Queries every 100 ms until the state is no longer `passing` or the limit is reached.
std::optional<platform::ServiceState> waitWhile(platform::ServiceManager& scm,
                                                platform::ServiceState passing,
                                                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto state = scm.query(kServiceName);
    while (state == passing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = scm.query(kServiceName);
    }
    return state;
}

}  // namespace

bool startService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                  std::string& message) {
    if (!scm.start(kServiceName)) {
        message = std::string("Cannot start ") + kServiceName + ": " + describe(scm);
        return false;
    }
    auto state = waitWhile(scm, platform::ServiceState::StartPending, limit);
    if (state != platform::ServiceState::Running) {
        message = std::string(kServiceName) +
                  " did not start: see the event log (journalctl -t CorvantisSvc)";
        return false;
    }
    return true;
}

bool stopService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                 std::string& message) {
    if (!scm.stop(kServiceName)) {
        message = std::string("Cannot stop ") + kServiceName + ": " + describe(scm);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto state = scm.query(kServiceName);
    while (state && *state != platform::ServiceState::Stopped &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = scm.query(kServiceName);
    }
    if (state && *state != platform::ServiceState::Stopped) {
        message = std::string(kServiceName) + " did not stop in time";
        return false;
    }
    return true;
}

}  // namespace service
