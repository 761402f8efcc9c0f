/*
 * Starts, stops and queries the protect service through a platform service manager that the
 * injected factory opens afresh for each call. It turns the manager's failures into texts for the
 * user. Start and stop do nothing when the service is already in the wanted state. Otherwise they
 * send the request and poll up to kServicePolls times, sleeping kServicePollInterval through the
 * injected function. They report success from the last state they saw.
 */
#include "panel/service_control.h"

#include <system_error>

namespace panel {

namespace {

using platform::ServiceError;
using platform::ServiceState;

QString notInstalled() {
    return QStringLiteral("The protect service %1 is not installed.").arg(kProtectServiceName);
}

QString noManager() {
    return QStringLiteral("Corvantis cannot open the service manager.");
}

// What the manager's last failure means to the user; `verb` is "start" or "stop".
QString refusalText(const platform::ServiceManager& manager, const char* verb) {
    QString reason;
    // NotFound reuses the not-installed text; an unclassified failure uses the system's message
    // for lastSystemError, or a general refusal when that is 0.
    switch (manager.lastError()) {
        case ServiceError::NotFound:
            return notInstalled();
        case ServiceError::Disabled:
            reason = QStringLiteral("the service is disabled");
            break;
        case ServiceError::AccessDenied:
            reason = QStringLiteral(
                "access denied (root and the members of group corvantis may do this)");
            break;
        case ServiceError::DependencyFailed:
            reason = QStringLiteral("a service it depends on is missing or would not start");
            break;
        default:
            if (int error = manager.lastSystemError(); error != 0)
                reason = QString::fromStdString(std::generic_category().message(error));
            else
                reason = QStringLiteral("the request was refused");
            break;
    }
    return QStringLiteral("The service manager could not %1 %2: %3.")
        .arg(QString::fromLatin1(verb), kProtectServiceName, reason);
}

std::optional<ServiceState> query(platform::ServiceManager& manager) {
    return manager.query(kProtectServiceName);
}

}  // namespace

ServiceControl::ServiceControl(ManagerFactory openManager, Sleep sleep)
    : openManager_(std::move(openManager)), sleep_(std::move(sleep)) {}

ServiceOutcome ServiceControl::StartProtectService() {
    std::unique_ptr<platform::ServiceManager> manager = openManager_();
    if (!manager)
        return {false, noManager()};
    if (!manager->exists(kProtectServiceName))
        return {false, notInstalled()};
    std::optional<ServiceState> last = query(*manager);
    // An empty optional, an unknown state, also counts as not running, so a start is requested.
    if (last != ServiceState::Running) {
        // A start refused because the service already runs is not treated as a failure; the
        // polling below then confirms the state.
        if (!manager->start(kProtectServiceName) &&
            manager->lastError() != ServiceError::AlreadyRunning)
            return {false, refusalText(*manager, "start")};
        // Each round queries before it sleeps; e.g. with kServicePolls 3 and a service that never
        // reaches Running, three queries and three sleeps run, then false is returned.
        for (int polls = 0; last != ServiceState::Running && polls < kServicePolls; ++polls) {
            last = query(*manager);
            sleep_(kServicePollInterval);
        }
    }
    return {last == ServiceState::Running, {}};
}

ServiceOutcome ServiceControl::StopProtectService() {
    std::unique_ptr<platform::ServiceManager> manager = openManager_();
    if (!manager)
        return {false, noManager()};
    if (!manager->exists(kProtectServiceName))
        return {false, notInstalled()};
    std::optional<ServiceState> last = query(*manager);
    if (last != ServiceState::Stopped) {
        // A stop refused because the service is not active is likewise not a failure.
        if (!manager->stop(kProtectServiceName) && manager->lastError() != ServiceError::NotActive)
            return {false, refusalText(*manager, "stop")};
        // The state right after the stop request stands for the status the request returns.
        last = query(*manager);
        for (int polls = 0; last != ServiceState::Stopped && polls < kServicePolls; ++polls) {
            last = query(*manager);
            sleep_(kServicePollInterval);
        }
    }
    return {last == ServiceState::Stopped, {}};
}

// 1 for running, 0 for stopped, -1 when no manager opens or the state is anything else.
int ServiceControl::QueryProtectService() {
    std::unique_ptr<platform::ServiceManager> manager = openManager_();
    if (!manager)
        return -1;
    std::optional<ServiceState> state = query(*manager);
    if (state == ServiceState::Running)
        return 1;
    if (state == ServiceState::Stopped)
        return 0;
    return -1;
}

bool ServiceControl::MayStartAndStop() {
    std::unique_ptr<platform::ServiceManager> manager = openManager_();
    // False when the manager cannot be opened.
    return manager && manager->callerMayStartAndStop();
}

}  // namespace panel
