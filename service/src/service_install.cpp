/*
 * Builds the service manager definitions of the root service and its kernel driver, and installs,
 * removes, starts and stops them through a platform::ServiceManager. Each operation reports
 * failure as false plus a one-line message. describe() builds that message from the manager's last
 * error right after the refusing call, so that call must be the manager's most recent one.
 * Installing goes driver first, since the service lists the driver among its dependencies, and
 * removal goes service first. Stopping and starting poll the manager every 100 ms up to a limit
 * the caller gives.
 */
#include "service/service_install.h"

#include <thread>

#include "service/service_name.h"
#include "vestral.h"

namespace service {

namespace {

// Shared by describe() and uninstallServices, so both give the same reason for a package-owned
// definition.
constexpr const char* kPackageOwned =
    "the Debian package corvantis installed it (apt remove corvantis removes it)";

// Turns the manager's last error into the reason placed after a colon; only SystemError adds the
// system's own code, e.g. code 13 gives "the system refused (error 13)".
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
        case platform::ServiceError::PackageOwned:
            return kPackageOwned;
        case platform::ServiceError::AccessDenied:
            return "access denied (root and the members of group corvantis may do this)";
        case platform::ServiceError::SystemError:
            return "the system refused (error " + std::to_string(scm.lastSystemError()) + ")";
        default:
            return "the service manager refused";
    }
}

}  // namespace

// programDir must end in a separator: "/opt/x/" gives binaryPath "/opt/x/cvsvc", while "/opt/x"
// would glue the name onto the last folder. The dependency names the definition that
// driverDefinition builds.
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

// Same separator rule as serviceDefinition; this definition also lists the monitor and control
// devices.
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
    // Driver first, because the service's definition depends on it. An existing definition is
    // kept, not replaced, so a repeated install succeeds and leaves a driver definition made with
    // extra arguments untouched.
    for (const platform::ServiceConfig& config :
         {driverDefinition(programDir), serviceDefinition(programDir)}) {
        if (scm.exists(config.name))
            continue;
        // A failure ends the loop; a driver definition created earlier in this call stays.
        if (!scm.create(config)) {
            message = "Cannot install " + config.name + ": " + describe(scm);
            return false;
        }
    }
    return true;
}

namespace {

// Queries `name` every 100 ms while `waiting` holds for its state, at most `limit`; the last
// state read.
template <typename Predicate>
std::optional<platform::ServiceState> waitWhile(platform::ServiceManager& scm, const char* name,
                                                Predicate waiting,
                                                std::chrono::milliseconds limit) {
    // The deadline is checked only before each sleep, so the last query can come up to 100 ms
    // after it. A failed query ends the wait at once, with no state.
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto state = scm.query(name);
    while (state && waiting(*state) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = scm.query(name);
    }
    return state;
}

// No state, as after a failed query, counts as stopped.
bool isStopped(const std::optional<platform::ServiceState>& state) {
    return !state || *state == platform::ServiceState::Stopped;
}

// Asks `name` to stop (unless it is stopped) and waits until it is. False with `message` saying
// why: the manager refused at once (then nothing is waited for), or it did not stop in time.
bool stopAndWait(platform::ServiceManager& scm, const char* name, std::chrono::milliseconds limit,
                 std::string& message) {
    if (isStopped(scm.query(name)))
        return true;
    // NotActive means it stopped between the query and the request, which is the wanted result, so
    // the wait goes on.
    if (!scm.stop(name) && scm.lastError() != platform::ServiceError::NotActive) {
        message = std::string("Cannot stop ") + name + ": " + describe(scm);
        return false;
    }
    auto state = waitWhile(
        scm, name, [](platform::ServiceState s) { return s != platform::ServiceState::Stopped; },
        limit);
    if (!isStopped(state)) {
        message = std::string(name) + " did not stop in time";
        return false;
    }
    return true;
}

}  // namespace

bool uninstallServices(platform::ServiceManager& scm, std::chrono::milliseconds stopLimit,
                       std::string& message) {
    // Only the service must be present; a missing driver is skipped below.
    if (!scm.exists(kServiceName)) {
        message = std::string("Cannot remove ") + kServiceName + ": " + describe(scm);
        return false;
    }
    // Definitions that a package owns cannot be removed here: refuse before stopping anything,
    // so that protection stays on.
    for (const char* name : {kServiceName, VESTRAL_DRIVER_SERVICE}) {
        if (scm.packageOwned(name)) {
            message = std::string("Cannot remove ") + name + ": " + kPackageOwned;
            return false;
        }
    }
    // The service's stop handler still talks to the driver: the driver stops after it.
    for (const char* name : {kServiceName, VESTRAL_DRIVER_SERVICE}) {
        // Each service is stopped and confirmed stopped before it is removed; the first failure
        // leaves the rest in place.
        if (!scm.exists(name))
            continue;
        if (!stopAndWait(scm, name, stopLimit, message))
            return false;
        if (!scm.remove(name)) {
            message = std::string("Cannot remove ") + name + ": " + describe(scm);
            return false;
        }
    }
    return true;
}

bool startService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                  std::string& message) {
    // A granted request is not yet a start: the state is polled for as long as it stays
    // StartPending.
    if (!scm.start(kServiceName)) {
        message = std::string("Cannot start ") + kServiceName + ": " + describe(scm);
        return false;
    }
    auto state = waitWhile(
        scm, kServiceName,
        [](platform::ServiceState s) { return s == platform::ServiceState::StartPending; }, limit);
    // A failed query leaves no state, which compares unequal to Running, so it counts as not
    // started, as does a service that fell back to Stopped.
    if (state != platform::ServiceState::Running) {
        message = std::string(kServiceName) +
                  " did not start: its reason is in the event log (journalctl -t CorvantisSvc)";
        return false;
    }
    return true;
}

bool stopService(platform::ServiceManager& scm, std::chrono::milliseconds limit,
                 std::string& message) {
    // Unlike stopAndWait, which counts an already stopped service as done, this treats an absent
    // or stopped service as an error.
    if (!scm.exists(kServiceName) || isStopped(scm.query(kServiceName))) {
        message = std::string("Cannot stop ") + kServiceName + ": it is not running";
        return false;
    }
    return stopAndWait(scm, kServiceName, limit, message);
}

}  // namespace service
